// Runs after the call port table tests, whose model starts at slot 0.
// Requests of a call port's dialog: the completion step (unanswered limit,
// identity and custom headers, route set to Request-URI and Route, Contact
// user, proxy), the senders (CANCEL, ACK, PRACK, INFO bodies), the hang-up
// and its forced clean-up, route sets learnt from requests and responses
// (RFC 3261 section 12.1), and the trunk's options.
#include <gtest/gtest.h>

#include "channel/server_settings.h"
#include "dialog_port_fixture.h"
#include "tests/hand_clock.h"
#include "tests/log_capture.h"

using namespace dialog_test;

namespace {

struct dialog_requests : port_fixture {};

}  // namespace

// 21 requests without any 180-299 response go out; the 22nd does not and
// its log line counts 22.
TEST_F(dialog_requests, unanswered_request_limit) {
    start_route("<sip:bob@far.test>");
    log_capture log(log_category::sip, 5);
    for (int i = 0; i < 22; ++i) port->send_notify_talk(str("talk"));
    EXPECT_EQ(sent().size(), 21u);
    EXPECT_NE(log.text().find("Port " + std::to_string(index) + ": Too many failed requests (22)"), std::string::npos);
    port->unanswered_requests = 0;
    port->send_notify_talk(str("talk"));
    EXPECT_EQ(sent().size(), 22u);
}

// Identity headers in order, Referred-By only on INVITE (compact with
// short_header), custom header lines trimmed; lines without a name skipped.
TEST_F(dialog_requests, identity_and_custom_headers) {
    start_route("<sip:bob@far.test>");
    port->hdr_p_asserted_identity = str("<sip:100@pbx.test>");
    port->hdr_privacy = str("id");
    port->hdr_referred_by = str("<sip:carol@pbx.test>");
    port->custom_headers = str("  X-One :  first \t\n: no-name\nno colon here\n\nX-Two:second\r");
    port->send_info(str("text/plain"), str("hi"));
    ASSERT_EQ(sent().size(), 1u);
    const sip_message& m = sent()[0];
    EXPECT_EQ(header(m, "P-Asserted-Identity"), "<sip:100@pbx.test>");
    EXPECT_EQ(header(m, "Privacy"), "id");
    EXPECT_EQ(header(m, "Referred-By"), "");
    EXPECT_EQ(header(m, "X-One"), "first");
    EXPECT_EQ(header(m, "X-Two"), "second");
    int custom = 0;
    for (const str_pair& h : m.headers())
        if (h.name.left(2) == "X-" || h.name.empty()) ++custom;
    EXPECT_EQ(custom, 2);

    server_setting("short_header", "TRUE");
    sip_message invite =
        sip_message::request(str("INVITE"), port->local_party, port->remote_party, port->call_id, str("INVITE"));
    port->send_request(std::move(invite));
    ASSERT_EQ(sent().size(), 2u);
    EXPECT_EQ(header(sent()[1], "b"), "<sip:carol@pbx.test>");
    server_setting("short_header", "false");
}

// Loose routing keeps the target as Request-URI and the routes as Route;
// strict routing puts the first route into the Request-URI and the target
// last among the Route headers.
TEST_F(dialog_requests, route_set_to_request_uri) {
    struct route_case {
        std::vector<const char*> routes;
        const char* request_uri;
        std::vector<const char*> route_headers;
        bool strict;
    };
    const route_case cases[] = {
        {{"<sip:p1;lr>", "<sip:p2;lr>", "<sip:target>"}, "sip:target", {"sip:p1;lr", "sip:p2;lr"}, false},
        {{"<sip:p1>", "<sip:p2;lr>", "<sip:target>"}, "sip:p1", {"sip:p2;lr", "sip:target"}, true},
        // A lone target counts as a strict route; the Route list stays empty.
        {{"<sip:target>"}, "sip:target", {}, true},
    };
    for (const route_case& c : cases) {
        std::vector<name_addr> routes;
        for (const char* r : c.routes) routes.emplace_back(str(r));
        port->set_initial_route(routes, str(), str());
        sent().clear();
        port->send_text_info(str("x"));
        ASSERT_EQ(sent().size(), 1u) << c.request_uri;
        const sip_message& m = sent()[0];
        EXPECT_EQ(text(m.request_uri.to_string()), c.request_uri);
        ASSERT_EQ(m.route().size(), c.route_headers.size()) << c.request_uri;
        for (size_t i = 0; i < c.route_headers.size(); ++i)
            EXPECT_EQ(text(m.route()[i].uri().to_string()), c.route_headers[i]);
        EXPECT_EQ(m.strict_route, c.strict);
        port->request_sent.clear();
    }
}

// An ACK to a 2xx whose To tag has no entry falls back on the initial route
// set and the outbound proxy; a BYE in the same state is not sent.
TEST_F(dialog_requests, ack_falls_back_on_initial_route_set) {
    port->set_initial_route({name_addr(str("<sip:bob@far.test>"))}, str("sip:proxy.test;lr"), str());
    port->send_ack(str("unknown-tag"));
    ASSERT_EQ(sent().size(), 1u);
    EXPECT_EQ(sent()[0].method, "ACK");
    EXPECT_EQ(text(sent()[0].outbound_proxy), "sip:proxy.test;lr");
    EXPECT_EQ(text(sent()[0].request_uri.to_string()), "sip:bob@far.test");
    port->send_bye(str("unknown-tag"));
    EXPECT_EQ(sent().size(), 1u);
}

// The Contact user: the From user for a credential user with a domain, the
// credential user itself for a plain name, the From user without one.
TEST_F(dialog_requests, contact_user_from_credentials) {
    struct contact_case {
        const char* credential_user;
        const char* contact_user;
    };
    const contact_case cases[] = {{"100@pbx.test", "alice"}, {"trunkuser", "trunkuser"}, {"", "alice"}, {"x@", "x@"}};
    start_route("<sip:bob@far.test>");
    port->make_contact();
    for (const contact_case& c : cases) {
        port->inbound_credentials.clear();
        if (*c.credential_user) port->inbound_credentials.push_back({str(c.credential_user), str("pw")});
        sent().clear();
        port->send_text_info(str("x"));
        ASSERT_EQ(sent().size(), 1u);
        ASSERT_EQ(sent()[0].contact().size(), 1u);
        EXPECT_EQ(text(sent()[0].contact()[0].uri().get_user()), c.contact_user) << c.credential_user;
        port->request_sent.clear();
    }
    if (!sent().empty()) {
        ASSERT_EQ(sent()[0].credentials.size(), 1u);
        EXPECT_EQ(text(sent()[0].credentials[0].name), "x@");
    }
}

// A CANCEL never carries a Contact; the completed-elsewhere Reason only
// with the mark; nothing without a pending INVITE.
TEST_F(dialog_requests, cancel) {
    start_route("<sip:bob@far.test>");
    port->make_contact();
    port->send_cancel();
    EXPECT_TRUE(sent().empty());
    for (bool elsewhere : {false, true}) {
        sent().clear();
        port->invite_pending = true;
        port->completed_elsewhere = elsewhere;
        port->remote_party.set_tag(str("theirs"));
        port->send_cancel();
        ASSERT_EQ(sent().size(), 1u);
        const sip_message& m = sent()[0];
        EXPECT_EQ(m.method, "CANCEL");
        EXPECT_TRUE(m.contact().empty());
        EXPECT_TRUE(m.to().tag().empty());
        EXPECT_TRUE(m.cancel_of_invite);
        EXPECT_EQ(header(m, "Reason"), elsewhere ? "SIP;cause=200;text=\"Call completed elsewhere\"" : "");
        port->request_sent.clear();
    }
}

// The DTMF relay body by event code.
TEST_F(dialog_requests, dtmf_relay_bodies) {
    const std::pair<int32_t, const char*> cases[] = {{0, "0"},  {9, "9"},  {'7', "7"}, {10, "*"}, {11, "#"},
                                                     {12, "A"}, {15, "D"}, {16, "F"},  {-1, "F"}};
    start_route("<sip:bob@far.test>");
    for (const auto& [code, character] : cases) {
        sent().clear();
        port->request_sent.clear();
        port->send_dtmf_info(code);
        ASSERT_EQ(sent().size(), 1u);
        const sip_body_part& body = sent()[0].bodies().at(0);
        EXPECT_EQ(text(body.content_type), "application/dtmf-relay");
        EXPECT_EQ(text(body.texts.at(0)), std::string("Signal= ") + character + "\r\nDuration= 160") << code;
    }
}

// A PRACK goes once per tag and RAck value; its tag becomes the remote tag.
TEST_F(dialog_requests, prack_once_per_tag_and_rack) {
    port->route_set[str("t1")].routes = {name_addr(str("<sip:bob@far.test>"))};
    port->route_set[str("t2")].routes = {name_addr(str("<sip:bob@far.test>"))};
    port->send_prack(str("t1"), str("5 2 INVITE"));
    port->send_prack(str("t1"), str("5 2 INVITE"));
    port->send_prack(str("t2"), str("5 2 INVITE"));
    port->send_prack(str("t1"), str("6 2 INVITE"));
    ASSERT_EQ(sent().size(), 3u);
    EXPECT_EQ(header(sent()[0], "RAck"), "5 2 INVITE");
    EXPECT_EQ(text(sent()[1].to().tag()), "t2");
    EXPECT_EQ(header(sent()[2], "RAck"), "6 2 INVITE");
    EXPECT_EQ(text(port->remote_party.tag()), "t1");
}

// The hang-up by dialog state: BYE after the answer (with hdr_reason),
// CANCEL while our INVITE is pending, a log line with nothing to end; the
// second call arms the forced clean-up, the third only logs.
TEST_F(dialog_requests, hangup_choices_and_forced_cleanup) {
    use_hand_clock();
    port->route_set[str("theirs")].routes = {name_addr(str("<sip:bob@far.test>"))};
    port->remote_party.set_tag(str("theirs"));
    port->answer_time = clock_ns();
    port->hdr_reason = str("Q.850;cause=16");
    port->sending = true;
    log_capture log(log_category::media, 5);
    port->hangup(str("bye"));
    ASSERT_EQ(sent().size(), 1u);
    EXPECT_EQ(sent()[0].method, "BYE");
    EXPECT_EQ(header(sent()[0], "Reason"), "Q.850;cause=16");
    EXPECT_NE(port->bye_time, 0u);
    EXPECT_FALSE(port->sending);
    EXPECT_EQ(port->rtp_timeout, 8u);
    EXPECT_EQ(text(port->disconnect_reason), "OR");

    port->hangup(str("bye"));
    EXPECT_EQ(text(port->hangup_cause), "forced_cleanup");
    EXPECT_TRUE(port->rtp_timer.is_armed());
    port->hangup(str("bye"));
    EXPECT_NE(log.text().find("Port " + std::to_string(index) + ": Port was already in state forced_cleanup"),
              std::string::npos);
    EXPECT_EQ(sent().size(), 1u);
    advance_clock_s(30);
    run_due_timers(sip_thread_queue);
    EXPECT_TRUE(port->is_free());
}

TEST_F(dialog_requests, hangup_without_dialog_only_logs) {
    log_capture log(log_category::media, 1);
    port->hangup(str("bye"));
    EXPECT_TRUE(sent().empty());
    EXPECT_NE(log.text().find("Could not cancel the call"), std::string::npos);
    EXPECT_EQ(port->rtp_timeout, 8u);
}

// Route sets from responses: reversed Record-Route, fixed by a 2xx, a later
// 2xx with other Record-Route changes nothing; 3xx and above change
// nothing; a request gives its Record-Route in order; a re-INVITE replaces
// only the remote target.
TEST_F(dialog_requests, learn_route_set) {
    start_route("<sip:bob@far.test>");
    sip_message ringing = parse(
        "SIP/2.0 180 Ringing\nRecord-Route: <sip:r1;lr>, <sip:r2;lr>\nContact: <sip:bob@10.0.0.9>\n"
        "From: <sip:alice@pbx.test>;tag=ourtag\nTo: <sip:bob@far.test>;tag=b1\nCall-ID: dlg-1@test\n"
        "CSeq: 1 INVITE\n\n");
    port->learn_route_set(ringing);
    const route_set_entry& early = port->route_set[str("b1")];
    ASSERT_EQ(early.routes.size(), 3u);
    EXPECT_EQ(text(early.routes[0].uri().to_string()), "sip:r2;lr");
    EXPECT_EQ(text(early.routes[2].uri().to_string()), "sip:bob@10.0.0.9");
    EXPECT_FALSE(early.fixed);

    sip_message busy = parse(
        "SIP/2.0 486 Busy Here\nRecord-Route: <sip:x;lr>\nContact: <sip:y@10.0.0.7>\n"
        "From: <sip:alice@pbx.test>;tag=ourtag\nTo: <sip:bob@far.test>;tag=b2\nCall-ID: dlg-1@test\n"
        "CSeq: 1 INVITE\n\n");
    port->learn_route_set(busy);
    EXPECT_EQ(port->route_set.count(str("b2")), 0u);

    sip_message ok = parse(
        "SIP/2.0 200 OK\nRecord-Route: <sip:r1;lr>\nFrom: <sip:alice@pbx.test>;tag=ourtag\n"
        "To: <sip:bob@far.test>;tag=b1\nCall-ID: dlg-1@test\nCSeq: 1 INVITE\n\n");
    port->learn_route_set(ok);
    {
        const route_set_entry& e = port->route_set[str("b1")];
        ASSERT_EQ(e.routes.size(), 2u);  // r1 and the earlier target (no Contact in the 200)
        EXPECT_EQ(text(e.routes[1].uri().to_string()), "sip:bob@10.0.0.9");
        EXPECT_TRUE(e.fixed);
    }
    sip_message again = parse(
        "SIP/2.0 200 OK\nRecord-Route: <sip:other;lr>\nContact: <sip:z@10.0.0.1>\n"
        "From: <sip:alice@pbx.test>;tag=ourtag\nTo: <sip:bob@far.test>;tag=b1\nCall-ID: dlg-1@test\n"
        "CSeq: 1 INVITE\n\n");
    port->learn_route_set(again);
    EXPECT_EQ(text(port->route_set[str("b1")].routes[0].uri().to_string()), "sip:r1;lr");

    sip_message reinvite = parse(
        "INVITE sip:alice@pbx.test SIP/2.0\nRecord-Route: <sip:changed;lr>\nContact: <sip:bob@10.0.0.10>\n"
        "From: <sip:bob@far.test>;tag=b1\nTo: <sip:alice@pbx.test>;tag=ourtag\nCall-ID: dlg-1@test\n"
        "CSeq: 2 INVITE\n\n");
    port->learn_route_set(reinvite);
    {
        const route_set_entry& e = port->route_set[str("b1")];
        ASSERT_EQ(e.routes.size(), 2u);
        EXPECT_EQ(text(e.routes[0].uri().to_string()), "sip:r1;lr");
        EXPECT_EQ(text(e.routes[1].uri().to_string()), "sip:bob@10.0.0.10");
    }

    sip_message incoming = parse(
        "INVITE sip:alice@pbx.test SIP/2.0\nRecord-Route: <sip:a;lr>, <sip:b;lr>\nContact: <sip:c@10.0.0.3>\n"
        "From: <sip:carol@far.test>;tag=c1\nTo: <sip:alice@pbx.test>\nCall-ID: dlg-1@test\nCSeq: 7 INVITE\n\n");
    port->learn_route_set(incoming);
    const route_set_entry& in = port->route_set[str("c1")];
    ASSERT_EQ(in.routes.size(), 3u);
    EXPECT_EQ(text(in.routes[0].uri().to_string()), "sip:a;lr");
    EXPECT_TRUE(in.fixed);
}

// Answers to non-INVITE requests go only to the stored request; a final
// answer forgets it.
TEST_F(dialog_requests, answer_request_matches_stored_request) {
    port->request_received = parse(
        "INFO sip:alice@pbx.test SIP/2.0\nVia: SIP/2.0/UDP 10.0.0.9;branch=z9hG4bK1\n"
        "From: <sip:bob@far.test>;tag=b1\nTo: <sip:alice@pbx.test>;tag=ourtag\nCall-ID: dlg-1@test\n"
        "CSeq: 4 INFO\n\n");
    port->make_contact();
    port->answer_request(200, str("OK"), 3, str("INFO"), str(), str());
    port->answer_request(200, str("OK"), 4, str("BYE"), str(), str());
    EXPECT_TRUE(sent().empty());
    port->answer_request(180, str("Ringing"), 4, str("INFO"), str("X-Extra"), str("1"));
    port->answer_request(200, str("OK"), 4, str("INFO"), str(), str());
    port->answer_request(200, str("OK"), 4, str("INFO"), str(), str());
    ASSERT_EQ(sent().size(), 2u);
    EXPECT_EQ(sent()[0].status, 180);
    EXPECT_EQ(header(sent()[0], "X-Extra"), "1");
    EXPECT_NE(header(sent()[1], "User-Agent").find("calvorn/"), std::string::npos);
    EXPECT_EQ(sent()[1].contact().size(), 1u);
}

// Our Contact: placeholders of the carrying connection; no transport
// parameter on a UDP connection; none at all on a CANCEL.
TEST_F(dialog_requests, contact_forms) {
    const std::pair<const char*, const char*> cases[] = {
        {"", "sip:{x-pre-adr}:{x-pre-port};transport={x-pre-trans}"},
        {"tcp:4", "sip:{x-pre-adr}:{x-pre-port};transport={x-pre-trans}"},
        {"ws:9", "sip:{x-pre-adr}:{x-pre-port};transport={x-pre-trans}"},
        {"udp:10.0.0.1:5060", "sip:{x-pre-adr}:{x-pre-port}"},
    };
    for (const auto& [connection, uri] : cases) {
        port->contact_text = str(connection);
        port->make_contact();
        EXPECT_EQ(text(port->contact_uri.to_string()), uri) << connection;
    }
    sip_message cancel =
        sip_message::request(str("CANCEL"), port->local_party, port->remote_party, port->call_id, str("CANCEL"));
    cancel.contact().push_back(name_addr(str("<sip:old@x>")));
    port->add_contact(cancel, str("alice"));
    EXPECT_TRUE(cancel.contact().empty());
}

// Binding to a trunk takes over its options; an empty trunk restores the
// settings and the ring limit; an unknown trunk changes only the name.
TEST_F(dialog_requests, set_trunk) {
    dialog_trunk t;
    t.behind_nat = true;
    t.rtcpxr = false;
    t.rtp_begin = 20000;
    t.analog = true;
    t.own_adr = ip_adr::from_bytes(str("\x0a\x00\x00\x05", 4), 5070);
    dialog_trunk_table()[str("7")] = t;
    port->ring_limit = 5;
    port->set_trunk(str("7"));
    EXPECT_TRUE(port->proxy_fixed);
    EXPECT_FALSE(port->rtcp_xr);
    EXPECT_EQ(port->port_range_begin, 20000u);
    EXPECT_EQ(port->port_range_end, static_cast<uint32_t>(srv_read_registry(setting_port_end).to_int()));
    EXPECT_TRUE(port->detect_hangup_tone);
    EXPECT_EQ(port->ring_limit, 5u);
    EXPECT_EQ(text(port->contact_uri.to_string()), "sip:10.0.0.5:5070;transport=udp");

    port->set_trunk(str("unknown"));
    EXPECT_EQ(text(port->trunk), "unknown");
    EXPECT_TRUE(port->proxy_fixed);

    port->set_trunk(str());
    EXPECT_EQ(port->ring_limit, static_cast<uint32_t>(srv_read_registry(setting_max_ring_duration).to_int() + 32));
    EXPECT_TRUE(port->rtcp_xr);
    EXPECT_FALSE(port->detect_hangup_tone);
    EXPECT_TRUE(port->local_sip_adr.is_empty());
}

// The registrar's binding of the called phone: behind NAT (the
// registrar's flow label) over UDP the dialog is pinned to the binding's
// source, over TCP it takes the binding's connection; without NAT the
// control half's connection stays.  A trunk's registration gives the
// outbound proxy when no registration key is given.
TEST_F(dialog_requests, initial_route_from_registration_and_trunk) {
    struct binding_case {
        const char* what;
        transport_kind transport;
        bool nat;
        const char* contact;
        const char* proxy;       // the outbound proxy afterwards
        const char* connection;  // the port's connection afterwards
        bool webrtc;
    };
    const binding_case cases[] = {
        {"NAT over UDP", transport_kind::udp, true, "<sip:bob@10.0.0.99:5062>", "sip:10.0.0.9:5062;transport=udp",
         "udp:7", false},
        {"NAT over TCP", transport_kind::tcp, true, "<sip:bob@10.0.0.99:5062;transport=tcp>", "", "tcp:7", false},
        {"no NAT", transport_kind::udp, false, "<sip:bob@10.0.0.9:5062>", "", "udp:3", false},
        {"a browser", transport_kind::tls, false, "<sip:bob@df7jal23ls0d.invalid;transport=ws;wrtc>", "", "udp:3",
         true},
    };
    for (const binding_case& c : cases) {
        SCOPED_TRACE(c.what);
        reset_registrar();
        reg_instance& reg = reg_instance_for(str("reg-1"));
        reg.user_agent = str("Phone/1.0");
        reg.nat_detected = c.nat;
        reg.connection = str(c.transport == transport_kind::tcp ? "tcp:7" : "udp:7");
        reg.source_address = ip_adr::from_bytes(str("\x0a\x00\x00\x09", 4), 5062);
        reg.transport = c.transport;
        reg.route_set = {name_addr(str(c.contact))};
        port->user_agent = str();
        port->outbound_proxy = str();
        port->proxy_fixed = false;
        port->is_webrtc = false;
        port->contact_text = str("udp:3");
        port->set_initial_route({name_addr(str(c.contact))}, str(), str("reg-1"));
        EXPECT_EQ(text(port->outbound_proxy), c.proxy);
        EXPECT_EQ(port->proxy_fixed, *c.proxy != 0);
        EXPECT_EQ(text(port->contact_text), c.connection);
        EXPECT_EQ(text(port->user_agent), "Phone/1.0");
        EXPECT_EQ(port->is_webrtc, c.webrtc);
    }
    // A key the registrar does not know changes nothing.
    port->contact_text = str("udp:3");
    port->set_initial_route({name_addr(str("<sip:bob@far.test>"))}, str(), str("reg-gone"));
    EXPECT_EQ(text(port->contact_text), "udp:3");

    dialog_trunk t;
    t.registration_transport = 3;
    t.registration_adr = ip_adr::from_bytes(str("\x0a\x00\x00\x02", 4), 5061);
    dialog_trunk_table()[str("3")] = t;
    port->trunk = str("3");
    port->set_initial_route({name_addr(str("<sip:bob@far.test>"))}, str("sip:ignored"), str());
    EXPECT_EQ(text(port->outbound_proxy), "sip:10.0.0.2:5061;transport=tls");
}

// Our final response to an INVITE got no ACK: an unanswered call is
// reported ("timeout", with its session report naming the originator's
// hang-up) and released; an answered one is hung up by BYE.
TEST_F(dialog_requests, final_response_without_ack) {
    port->is_incoming = true;
    std::string call_id = text(port->call_id);
    call_port::final_response_unacknowledged(index);
    EXPECT_TRUE(port->is_free());
    bool reported = false;
    for (const auto& [type, payload] : take_reports())
        if (type == 18 && payload.find("timeout") != std::string::npos) {
            reported = true;
            EXPECT_NE(payload.find("VQSessionReport: CallTerm\r\n"), std::string::npos) << payload;
            EXPECT_NE(payload.find("CallID:" + call_id + "\r\n"), std::string::npos) << payload;
            EXPECT_NE(payload.find("SDR=OR"), std::string::npos) << payload;
        }
    EXPECT_TRUE(reported);

    int32_t second = allocate_call_port(str("dlg-2@test"), str("t2"));
    ASSERT_GE(second, 0);
    call_port& p = call_ports[static_cast<size_t>(second)];
    p.prepare_dialog(str("dlg-2@test"));
    p.route_set[str("b")].routes = {name_addr(str("<sip:bob@far.test>"))};
    p.remote_party = name_addr(str("<sip:bob@far.test>;tag=b"));
    p.answer_time = 1;
    call_port::final_response_unacknowledged(second);
    ASSERT_EQ(sent().size(), 1u);
    EXPECT_EQ(sent()[0].method, "BYE");
    EXPECT_EQ(text(p.hangup_cause), "timeout");
    call_port::final_response_unacknowledged(-1);
    call_port::final_response_unacknowledged(call_port_count);
}

// An incoming call hung up before the control half refused it gets a final
// status (480), not its provisional state again; one refused gets the
// refusal's status; without a stored INVITE nothing is answered.
TEST_F(dialog_requests, hangup_of_unanswered_incoming_call) {
    struct incoming_case {
        int32_t state;
        bool stored;
        int32_t status;  // 0: nothing sent
    };
    const incoming_case cases[] = {{180, true, 480}, {0, true, 480}, {486, true, 486}, {486, false, 0}};
    for (const incoming_case& c : cases) {
        sent().clear();
        port->hangup_started = false;
        port->is_incoming = true;
        port->call_state = c.state;
        port->call_state_reason = str("Busy Here");
        port->last_final_code = 0;
        port->invite_received.clear();
        if (c.stored)
            port->invite_received = parse(
                "INVITE sip:alice@pbx.test SIP/2.0\nVia: SIP/2.0/UDP 10.0.0.9;branch=z9hG4bK1\n"
                "From: <sip:bob@far.test>;tag=b1\nTo: <sip:alice@pbx.test>;tag=ourtag\nCall-ID: dlg-1@test\n"
                "CSeq: 1 INVITE\n\n");
        port->hangup(str("timeout"));
        if (c.status == 0) {
            EXPECT_TRUE(sent().empty()) << c.state;
        } else {
            ASSERT_EQ(sent().size(), 1u) << c.state;
            EXPECT_EQ(sent()[0].status, c.status) << c.state;
        }
    }
}
