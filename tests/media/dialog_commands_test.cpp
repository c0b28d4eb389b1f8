// The server commands that set up and drive dialogs: 78 starts an outgoing
// dialog (or a multicast page), 65 moves a dialog's state or ends a leg
// whose port is gone, 64 releases the INVITEs held for authorisation, 37,
// 62 and 84 adjust credentials, caller-ID and connection.
#include "media/dialog_commands.h"

#include <gtest/gtest.h>

#include "channel/item_tags.h"
#include "channel/message.h"
#include "dialog_port_fixture.h"
#include "media/call_port/call_port_sip_hooks.h"
#include "media/conference_mixer.h"
#include "tests/log_capture.h"

using namespace dialog_test;

namespace {

struct dialog_commands : port_fixture {
    // The reports of one type posted since the last call.
    std::vector<msg_fields> reports(int type) {
        std::vector<msg_fields> out;
        for (const auto& [t, payload] : take_reports())
            if (t == type) out.emplace_back(str(payload.c_str(), static_cast<int>(payload.size())));
        return out;
    }
    static str item(int tag, const char* value) { return msg_item(tag, str(value)); }
    int32_t port_of(const char* call_id) { return lookup_index(str(call_id)); }
};

}  // namespace

// Command 78: the route list from item 150, or item 92 with "lr" in angle
// brackets; without either the port stays without INVITE.  Message 83
// names the new port first in every case.
TEST_F(dialog_commands, start_dialog_route_lists) {
    struct start_case {
        const char* call_id;
        const char* called;
        const char* next_hop;
        const char* request_uri;  // "" when no INVITE goes out
        size_t routes;
    };
    const start_case cases[] = {
        {"s1", "<sip:bob@10.0.0.2:5070>", "", "sip:bob@10.0.0.2:5070", 0},
        {"s2", "", "sip:proxy.test;lr", "sip:proxy.test;lr", 0},
        {"s3", "", "", "", 0},
        // The first entry without "lr": strict routing through it.
        {"s4", "\"Bob, B.\" <sip:bob@10.0.0.2>, <sip:alt@10.0.0.3>", "sip:edge.test;lr", "sip:bob@10.0.0.2", 2},
    };
    for (const start_case& c : cases) {
        sent().clear();
        soap_start_dialog_set(item(msg_tag::port, c.call_id) + item(msg_tag::from, "\"Alice\" <sip:100@pbx.test>") +
                              item(msg_tag::to, "<sip:bob@far.test>") + item(msg_tag::called, c.called) +
                              item(msg_tag::next_hop, c.next_hop) + item(msg_tag::domain, "3"));
        std::vector<msg_fields> legs = reports(83);
        ASSERT_EQ(legs.size(), 1u) << c.call_id;
        int32_t index = port_of(c.call_id);
        ASSERT_GE(index, 0);
        EXPECT_EQ(legs[0].to_int(msg_tag::leg_port), index);
        const call_port& p = call_ports[static_cast<size_t>(index)];
        EXPECT_TRUE(p.claimed);
        EXPECT_EQ(p.domain, 3u);
        if (*c.request_uri == 0) {
            EXPECT_TRUE(sent().empty()) << c.call_id;
            continue;
        }
        ASSERT_EQ(sent().size(), 1u) << c.call_id;
        EXPECT_EQ(sent()[0].method, "INVITE");
        EXPECT_EQ(text(sent()[0].request_uri.to_string()), c.request_uri) << c.call_id;
        EXPECT_EQ(sent()[0].route().size(), c.routes) << c.call_id;
        EXPECT_EQ(text(sent()[0].from().display_name()), "Alice");
        EXPECT_FALSE(sent()[0].from().tag().empty());
        EXPECT_TRUE(sent()[0].to().tag().empty());
        EXPECT_EQ(p.call_state, 100);
    }
}

// Command 78 without a free port logs once and posts nothing.
TEST_F(dialog_commands, start_dialog_without_free_port) {
    std::vector<int32_t> taken;
    for (int32_t i; (i = allocate_call_port(str("filler"), str("t"))) >= 0;) taken.push_back(i);
    log_capture log(log_category::general, 5);
    soap_start_dialog_set(item(msg_tag::port, "none-free") + item(msg_tag::called, "<sip:bob@10.0.0.2>"));
    EXPECT_TRUE(reports(83).empty());
    EXPECT_TRUE(sent().empty());
    EXPECT_NE(log.text().find("Cannot allocate Call-ID none-free"), std::string::npos);
    for (int32_t i : taken) erase_call_port(i);
}

// Command 78 for paging: multicast RTP to the address with the codec of
// the static payload type, no SIP.
TEST_F(dialog_commands, start_dialog_multicast_page) {
    soap_start_dialog_set(item(msg_tag::port, "page-1") + item(msg_tag::multicast_target, "ip:239.1.2.3:5000:0") +
                          item(msg_tag::to, "Paging"));
    int32_t index = port_of("page-1");
    ASSERT_GE(index, 0);
    const call_port& p = call_ports[static_cast<size_t>(index)];
    EXPECT_TRUE(sent().empty());
    EXPECT_TRUE(p.multicast);
    EXPECT_FALSE(p.use_ipv4);
    EXPECT_EQ(p.codec, codec_for_payload_type(0));
    EXPECT_EQ(p.payload_maps.payload_type_of(p.codec), 0) << "the packets carry the payload type";
    EXPECT_EQ(p.sdp_media_adr.port, 5000);
    EXPECT_EQ(text(ip_bytes_to_string(p.sdp_media_adr.address, false)), "239.1.2.3");
    EXPECT_GE(p.rtp_timeout, 10u);
}

// The printer of a port's messages asks the port (as the media record
// installs it): a port in proxy mode sends the SDP it last received
// unchanged, and the video payload types of that SDP are relayed as they
// come (like 77 to 95); an index of no port in use is printed as it is.
TEST_F(dialog_commands, the_sip_printer_takes_a_ports_received_sdp) {
    sip_print_port_hooks_to_install() = {port_sdp_source, port_set_video_payloads};
    const str received("v=0\r\nm=audio 4000 RTP/AVP 0\r\nm=video 4002 RTP/AVP 96 97\r\n");
    port->proxy_mode = true;
    port->remote_sdp_text = received;
    sdp_session offer;
    offer.media.push_back(sdp_media());
    offer.media.back().type = str("audio");
    sip_message m = sip_message::response(200, str("OK"), parse("INVITE sip:a@b SIP/2.0\nCall-ID: dlg-1@test\n"));
    m.port_index = index;
    m.bodies().push_back(sip_body_part::from_sdp(offer));
    EXPECT_GE(m.print(str("udp")).find(received), 0);
    EXPECT_EQ(port->relay_payload_types, (std::set<int32_t>{96, 97}));
    bool proxy_mode = false;
    str forward;
    EXPECT_FALSE(port_sdp_source(-1, proxy_mode, forward));
    EXPECT_FALSE(port_sdp_source(call_port_count, proxy_mode, forward));
    sip_print_port_hooks_to_install() = {};
}

// Command 65 for a reference without port: below 300 only a log line; from
// 400 a log line and message 18 "nomedia" with the reference.
TEST_F(dialog_commands, state_for_missing_port) {
    log_capture log(log_category::general, 7);
    soap_dialog_state_set(item(msg_tag::port, "gone@x") + item(msg_tag::state_code, "183"));
    EXPECT_TRUE(reports(18).empty());
    EXPECT_NE(log.text().find("Not setting dialog state of non-existing call port (call-id=gone@x)"),
              std::string::npos);
    soap_dialog_state_set(item(msg_tag::port, "gone@x") + item(msg_tag::state_code, "486"));
    std::vector<msg_fields> hangups = reports(18);
    ASSERT_EQ(hangups.size(), 1u);
    EXPECT_EQ(text(hangups[0].text(msg_tag::port)), "gone@x");
    EXPECT_EQ(text(hangups[0].text(msg_tag::reason_word)), "nomedia");
    EXPECT_NE(log.text().find("Call leg already terminated (call-id=gone@x, code=486)"), std::string::npos);
}

// Command 65 for a port without dialog: 200 changes nothing; 486 reports
// "bye" and releases the port.  With a dialog and no item 48 the maximum
// duration is 600 s.
TEST_F(dialog_commands, state_of_port_with_and_without_dialog) {
    soap_dialog_state_set(item(msg_tag::port, "dlg-1@test") + item(msg_tag::state_code, "200"));
    EXPECT_EQ(port->call_state, 0);
    EXPECT_FALSE(port->claimed);
    soap_dialog_state_set(item(msg_tag::port, "dlg-1@test") + item(msg_tag::state_code, "486"));
    std::vector<msg_fields> hangups = reports(18);
    ASSERT_EQ(hangups.size(), 1u);
    EXPECT_EQ(text(hangups[0].text(msg_tag::reason_word)), "bye");
    EXPECT_TRUE(port->is_free());

    int32_t index = allocate_call_port(str("dlg-2@test"), str("t2"));
    call_port& p = call_ports[static_cast<size_t>(index)];
    p.prepare_dialog(str("dlg-2@test"));
    p.route_set[str("b")].routes = {name_addr(str("<sip:bob@far.test>"))};
    soap_dialog_state_set(item(msg_tag::port, "dlg-2@test") + item(msg_tag::state_code, "180") +
                          item(msg_tag::state_reason, "Ringing"));
    EXPECT_TRUE(p.claimed);
    EXPECT_EQ(p.call_state, 180);
    EXPECT_EQ(text(p.abs_reason), "Maximum call duration");
    EXPECT_TRUE(p.abs_timer.is_armed());
}

// Command 65 with item 5 puts the port into the mixer of that number, read
// as the conference commands read it: a room's key "-<account id>" is a
// negative number, and its members must meet under it.
TEST_F(dialog_commands, state_joins_the_conference_by_its_signed_number) {
    struct join_case {
        const char* key;
        int32_t number;  // 0: no conference
    };
    const join_case cases[] = {{"-7", -7}, {"1234", 1234}, {"", 0}};
    int32_t index = allocate_call_port(str("dlg-3@test"), str("t3"));
    call_port& p = call_ports[static_cast<size_t>(index)];
    p.prepare_dialog(str("dlg-3@test"));
    p.route_set[str("b")].routes = {name_addr(str("<sip:bob@far.test>"))};
    for (const join_case& c : cases) {
        SCOPED_TRACE(c.key);
        soap_dialog_state_set(item(msg_tag::port, "dlg-3@test") + item(msg_tag::state_code, "200") +
                              item(msg_tag::state_reason, "Ok") + item(msg_tag::join_conference, c.key));
        EXPECT_EQ(static_cast<int32_t>(p.conference_id), c.number);
        if (c.number == 0) {
            EXPECT_EQ(confmix_count(), 0);
            continue;
        }
        ASSERT_EQ(confmix_count(), 1);
        EXPECT_EQ(confmixes.begin()->first, c.number);
        EXPECT_EQ(confmixes.begin()->second.members.count(index), 1u);
    }
}

// Command 64: credentials pair up to the shorter list; the held INVITEs
// are replayed (now trusted by address) and the list emptied.  A refused
// caller (item 55 not "true") gets 403 for its INVITE instead of a replay,
// and the ACK of that answer finds nothing left to do (the port itself goes
// when the SIP stack has sent the 403: the interop test of the web folder).
TEST_F(dialog_commands, release_held_invites) {
    struct held_case {
        const char* accepted;  // item 55, nullptr when absent
        bool replayed;
    };
    const held_case cases[] = {
        {nullptr, true}, {"true", true}, {"false", false}, {"FALSE", false}, {"", false},
    };
    for (const held_case& c : cases) {
        SCOPED_TRACE(c.accepted ? c.accepted : "(absent)");
        TearDown();
        SetUp();
        port->is_incoming = true;
        sip_message invite = parse(
            "INVITE sip:alice@pbx.test SIP/2.0\nVia: SIP/2.0/UDP 10.0.0.9;branch=z9hG4bK1\n"
            "From: <sip:bob@far.test>;tag=b1\nTo: <sip:alice@pbx.test>;tag=ourtag\nCall-ID: dlg-1@test\n"
            "CSeq: 1 INVITE\nContact: <sip:bob@10.0.0.9>\n\n");
        invite.source = ip_adr::from_bytes(str("\x0a\x00\x00\x09", 4), 5060);
        port->process_invite(invite, false);
        ASSERT_EQ(port->held_invites.size(), 1u);
        ASSERT_EQ(reports(31).size(), 1u) << "the caller is asked for once";
        sent().clear();
        str answer = item(msg_tag::port, "dlg-1@test") + item(msg_tag::user_name, "100") +
                     item(msg_tag::user_name, "101") + item(msg_tag::password, "pw") +
                     item(msg_tag::networks, "10.0.0.0/8") + item(msg_tag::realm, "pbx.test");
        if (c.accepted) answer = answer + item(msg_tag::accepted, c.accepted);
        soap_release_held_invites(answer);
        EXPECT_TRUE(port->held_invites.empty());
        if (c.replayed) {
            ASSERT_EQ(port->inbound_credentials.size(), 1u);
            EXPECT_EQ(text(port->inbound_credentials[0].name), "100");
            EXPECT_TRUE(port->caller_authorised);
            EXPECT_EQ(reports(32).size(), 1u) << "the replayed INVITE reports the new call";
            continue;
        }
        EXPECT_TRUE(reports(32).empty()) << "a refused caller's INVITE goes no further";
        int finals = 0;
        for (const sip_message& m : sent())
            if (!m.is_request && m.status >= 200) {
                ++finals;
                EXPECT_EQ(m.status, 403);
                EXPECT_EQ(m.cseq_method(), "INVITE");
            }
        EXPECT_EQ(finals, 1);
        EXPECT_EQ(port->call_state, 403);
        EXPECT_FALSE(port->caller_authorised);
        sent().clear();
        sip_message ack = parse(
            "ACK sip:alice@pbx.test SIP/2.0\nVia: SIP/2.0/UDP 10.0.0.9;branch=z9hG4bK1\n"
            "From: <sip:bob@far.test>;tag=b1\nTo: <sip:alice@pbx.test>;tag=ourtag\nCall-ID: dlg-1@test\n"
            "CSeq: 1 ACK\n\n");
        port->process_invite(ack, false);
        EXPECT_TRUE(sent().empty());
        EXPECT_TRUE(reports(32).empty());
    }
}

// Command 84 names the port by plain index; 37 replaces the credentials.
TEST_F(dialog_commands, connection_and_credentials) {
    soap_update_socket(msg_item_int(msg_tag::port, index) + item(msg_tag::connection, "tls:7"));
    EXPECT_EQ(text(port->contact_text), "tls:7");
    soap_update_socket(msg_item_int(msg_tag::port, 1024) + item(msg_tag::connection, "tls:8"));
    soap_update_socket(item(msg_tag::connection, "tls:9"));
    EXPECT_EQ(text(port->contact_text), "tls:7");
    soap_set_dialog_credentials(item(msg_tag::port, "dlg-1@test") + item(msg_tag::user_name, "a") +
                                item(msg_tag::password, "b"));
    ASSERT_EQ(port->inbound_credentials.size(), 1u);
    EXPECT_EQ(text(port->inbound_credentials[0].value), "b");
}
