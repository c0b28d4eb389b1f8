// Inbound REGISTER and SUBSCRIBE requests before the registrar: the one
// usable Contact, the wildcard, re-subscriptions that the server half no
// longer knows, a binding that moves to another source, and the device
// subscriptions of desk phones asking for their profile.
#include "sip/inbound_registrations.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../hand_clock.h"
#include "../log_capture.h"
#include "channel/ctrl_messages.h"
#include "channel/item_tags.h"
#include "channel/message.h"
#include "core/named_mutex.h"
#include "core/quoted_text.h"
#include "crypto/hmac.h"
#include "registrar_control_stand_in.h"
#include "sip/pending_packets.h"
#include "sip/registrar.h"
#include "test_util.h"

namespace {

std::vector<msg_fields>& inreg_reports() {
    static std::vector<msg_fields> r;
    return r;
}

std::string inreg_text(const str& s) { return std::string(s.view()); }

// The head must end in CRLF and have no Content-Length, because that line and the blank line are
// appended here. The connection stays "udp:1" whatever the address, so a change of source in these
// tests is one of address and port.
sip_message inreg_request(const std::string& head, const char* address = "192.0.2.10", int32_t port = 5060,
                          transport_kind transport = transport_kind::udp) {
    std::string text = head + "Content-Length: 0\r\n\r\n";
    sip_message m = sip_message::parse_text(str(text.c_str()));
    m.transport = transport;
    m.source = ip_adr::from_bytes(parse_ip_address(str(address)), port);
    m.connection = str("udp:1");
    return m;
}

// contacts is a run of complete header lines, so Expires or Authorization can travel in it too; an
// empty string gives a request without a Contact. to_tag is appended as it stands and needs its
// ";tag=" in front. The CSeq is 1 until inreg_numbered changes it.
std::string inreg_register(const char* contacts, const char* call_id = "r1@phone", const char* to_tag = "") {
    return std::string("REGISTER sip:pbx.example SIP/2.0\r\nVia: SIP/2.0/UDP 192.0.2.10;branch=z9hG4bK-1\r\n") +
           "From: <sip:alice@pbx.example>;tag=f\r\nTo: <sip:alice@pbx.example>" + to_tag + "\r\nCall-ID: " + call_id +
           "\r\nCSeq: 1 REGISTER\r\n" + contacts;
}

class inbound_registrations_test : public testing::Test {
protected:
    void SetUp() override {
        use_hand_clock();
        sip_thread_queue.disarm_all();  // the server's timers that earlier cases of the process left
        registrar_control::install();
        inreg_reports().clear();
        // Wrapping the payload in an item and opening it again gives a msg_fields over the same
        // content; the number 82 has no other use here.
        set_ctrl_message_handler(ctrl_message::ctrl_on_device_seen, [](const str& p) {
            inreg_reports().push_back(msg_fields(msg_item(82, p)).nested(82));
        });
        // Mails to the administrator land in the same list as the device reports, so a count of
        // this list covers both.
        set_ctrl_message_handler(ctrl_message::soap_admin_email,
                                 [](const str& p) { inreg_reports().push_back(msg_fields(msg_item(1, p)).nested(1)); });
        // The Retry-After that a refused re-subscription is expected to carry. A test may change
        // it without putting it back, since it is set again before each test.
        set_server_setting("resubscribe", "60");
        set_server_setting("reg_grace", "15");
        srv_run_mutex.lock("inbound_registrations_test", 1);
    }
    void TearDown() override {
        // Both resets come before the unlock, so the registrar is emptied while the lock is still
        // held.
        reset_registrar();
        reset_device_subscriptions();
        srv_run_mutex.unlock("inbound_registrations_test", 1);
    }
    registrar_control& control() { return registrar_control::get(); }
    void forward(sip_message m) {
        forward_registration(m);
        registrar_control::pump();
    }
};

}  // namespace

TEST_F(inbound_registrations_test, exactly_one_usable_contact_reaches_the_registrar) {
    struct contact_case {
        const char* what;
        const char* contacts;
        int32_t status;  // 0: passed to the registrar
        const char* reason;
    };
    // A sip or sips URI without expires=0 counts as usable, over all Contact headers together. An
    // http URI beside a sips one does no harm, while two usable ones are as wrong as none. The
    // wildcard is answered 200 without touching a binding.
    const contact_case cases[] = {
        {"one sip contact", "Contact: <sip:alice@192.0.2.10>\r\n", 0, ""},
        {"two contacts", "Contact: <sip:alice@192.0.2.10>, <sip:alice@192.0.2.11>\r\n", 500, "Expecting One Contact"},
        {"two Contact headers", "Contact: <sip:a@192.0.2.10>\r\nContact: <sips:a@192.0.2.11>\r\n", 500,
         "Expecting One Contact"},
        {"no contact", "", 500, "Expecting One Contact"},
        {"a URI with expires=0", "Contact: <sip:alice@192.0.2.10;expires=0>\r\n", 500, "Expecting One Contact"},
        {"a tel URI", "Contact: <tel:+15551234>\r\n", 500, "Expecting One Contact"},
        {"the wildcard", "Contact: *\r\nExpires: 0\r\n", 200, "Ok"},
        {"sips and an http contact", "Contact: <sips:alice@192.0.2.10>, <http://192.0.2.10/>\r\n", 0, ""},
    };
    for (const contact_case& c : cases) {
        SCOPED_TRACE(c.what);
        reset_registrar();
        registrar_control::install();
        forward(inreg_request(inreg_register(c.contacts)));
        // Reaching the registrar shows in two ways: a query to the control half, and a binding
        // filed under the Call-ID.
        if (c.status == 0) {
            EXPECT_EQ(control().queries.size(), 1u);
            EXPECT_NE(find_reg_instance(str("r1@phone")), nullptr);
            continue;
        }
        // The other rows are settled on the spot: one answer, no query and no binding.
        ASSERT_EQ(control().packets.size(), 1u);
        sip_message a = control().last_packet();
        EXPECT_EQ(a.status, c.status);
        EXPECT_EQ(inreg_text(a.reason), c.reason);
        EXPECT_TRUE(control().queries.empty());
        EXPECT_TRUE(reg_instances().empty()) << "no binding changes";
    }
}

TEST_F(inbound_registrations_test, an_unknown_resubscription_is_gone) {
    // The tag in To claims an existing subscription, and no binding has this Call-ID.
    std::string subscribe =
        "SUBSCRIBE sip:bob@pbx.example SIP/2.0\r\nVia: SIP/2.0/UDP 192.0.2.10;branch=z9hG4bK-2\r\n"
        "From: <sip:alice@pbx.example>;tag=f\r\nTo: <sip:bob@pbx.example>;tag=ours\r\nCall-ID: s1@phone\r\n"
        "CSeq: 5 SUBSCRIBE\r\nEvent: dialog\r\nContact: <sip:alice@192.0.2.10>\r\n";
    forward(inreg_request(subscribe));
    sip_message gone = control().last_packet();
    EXPECT_EQ(gone.status, 410);
    EXPECT_EQ(inreg_text(gone.reason), "Gone");
    EXPECT_EQ(inreg_text(gone.get_header(str("Retry-After"), str())), "60");
    EXPECT_TRUE(reg_instances().empty());

    // A value that is not a number still refuses the request, with 3600 seconds as the time to
    // wait.
    set_server_setting("resubscribe", "x");
    forward(inreg_request(subscribe));
    EXPECT_EQ(inreg_text(control().last_packet().get_header(str("Retry-After"), str())), "3600");

    // The word "false" turns the refusal off. The one query counted below also shows that the two
    // requests before it made none.
    set_server_setting("resubscribe", "false");
    forward(inreg_request(subscribe));
    EXPECT_EQ(control().queries.size(), 1u) << "passed to the registrar like a new subscription";
}

TEST_F(inbound_registrations_test, a_binding_from_a_new_source_is_logged_reported_and_refiled) {
    // With the sender's network listed, the first REGISTER is answered 200 at once. The tests that
    // leave this out get a 401 for the same request.
    control().networks = str("192.0.2.0/24");
    forward(inreg_request(inreg_register("Contact: <sip:alice@192.0.2.10>\r\n")));
    ASSERT_EQ(control().last_packet().status, 200);
    // The second REGISTER repeats the Call-ID and carries the tag of our answer, which makes it a
    // refresh of the same binding and not a new one.
    std::string tag = ";tag=" + inreg_text(control().last_packet().to().tag());
    log_capture log(log_category::reg, 3);
    // Both the address and the port differ from the first request, and both appear in the log
    // line.
    forward(inreg_request(inreg_register("Contact: <sip:alice@192.0.2.20>\r\n", "r1@phone", tag.c_str()), "192.0.2.20",
                          5062));
    EXPECT_NE(log.text().find("Source address for sip:alice@pbx.example has changed from udp:192.0.2.10:5060 to "
                              "udp:192.0.2.20:5062"),
              std::string::npos)
        << log.text();
    ASSERT_EQ(inreg_reports().size(), 1u);
    EXPECT_EQ(inreg_text(inreg_reports()[0].text(msg_tag::subject)), "Address change for sip:alice@pbx.example");
    // The index by source has to follow the binding: the old key holds nothing any more and the
    // new one holds exactly this Call-ID. Keys have the form transport:address:port.
    EXPECT_TRUE(reg_call_ids_on(str("udp:192.0.2.10:5060")).empty());
    EXPECT_EQ(reg_call_ids_on(str("udp:192.0.2.20:5062")).size(), 1u);
}

TEST_F(inbound_registrations_test, a_device_asking_for_its_profile_is_answered_when_the_control_half_ends_it) {
    // The user part is "MAC" and twelve hex digits, which makes this a device subscription. It is
    // recognised before the check for unknown re-subscriptions, since the tag in To would
    // otherwise bring a 410.
    std::string subscribe =
        "SUBSCRIBE sip:MAC000c29ab12cd@pbx.example SIP/2.0\r\nVia: SIP/2.0/UDP 192.0.2.30;branch=z9hG4bK-3\r\n"
        "From: <sip:MAC000c29ab12cd@pbx.example>;tag=d\r\nTo: <sip:MAC000c29ab12cd@pbx.example>;tag=t\r\n"
        "Call-ID: dev@phone\r\nCSeq: 1 SUBSCRIBE\r\nEvent: ua-profile;vendor=x;model=y;version=z\r\n"
        "Contact: <sip:phone@192.0.2.30:5062>\r\n";
    forward(inreg_request(subscribe, "192.0.2.30", 5060));
    ASSERT_EQ(inreg_reports().size(), 1u);
    // A reference into the vector, good until the next report is added; it is last used before
    // anything else is forwarded.
    const msg_fields& seen = inreg_reports()[0];
    // The digits arrive in lower case and are reported in upper case, the form
    // end_device_subscription is called with below.
    EXPECT_EQ(inreg_text(seen.text(msg_tag::address)), "000C29AB12CD");
    EXPECT_EQ(inreg_text(seen.text(msg_tag::source_text)), "192.0.2.30");
    EXPECT_EQ(inreg_text(seen.text(msg_tag::vendor)), "x");
    EXPECT_EQ(inreg_text(seen.text(msg_tag::model)), "y");
    EXPECT_EQ(inreg_text(seen.text(msg_tag::version)), "z");
    EXPECT_TRUE(control().packets.empty()) << "no answer before the control half ends it";
    EXPECT_TRUE(reg_instances().empty());

    end_device_subscription(str("000C29AB12CD"), str("http://pbx.example/prov/000c29ab12cd.cfg"), false);
    registrar_control::pump();
    // First the 200 that the SUBSCRIBE has been waiting for, then the NOTIFY with the address of
    // the profile as its body.
    ASSERT_EQ(control().packets.size(), 2u);
    sip_message ok = sip_message::parse_text(str(control().packets[0].c_str()));
    EXPECT_EQ(ok.status, 200);
    // The placeholders are still in the text at this stage, so the expected value does not depend
    // on a local address.
    EXPECT_EQ(inreg_text(ok.contact()[0].uri().to_string()), "sip:{x-pre-adr}:{x-pre-port};transport={x-pre-trans}");
    sip_message notify = control().last_packet();
    EXPECT_EQ(inreg_text(notify.method), "NOTIFY");
    // The NOTIFY goes to the URI of the subscriber's Contact, port 5062, and not to the port 5060
    // the request came from.
    EXPECT_EQ(inreg_text(notify.request_uri.to_string()), "sip:phone@192.0.2.30:5062");
    EXPECT_EQ(inreg_text(notify.get_header(str("Subscription-State"), str())), "terminated;reason=timeout");
    EXPECT_EQ(inreg_text(notify.get_header(str("Event"), str("o"))), "ua-profile;vendor=x;model=y;version=z");
    EXPECT_EQ(inreg_text(notify.content_type()), "application/url");
    EXPECT_EQ(inreg_text(notify.body()), "http://pbx.example/prov/000c29ab12cd.cfg");
    EXPECT_EQ(notify.cseq(), 1u);
    // The roles are swapped in the NOTIFY: the tag the device put in From is now the one in To.
    EXPECT_EQ(inreg_text(notify.to().tag()), "d");
    ASSERT_EQ(notify.via().size(), 1u);
    // 43 characters reach exactly to the end of ";branch": 12 for "SIP/2.0/UDP ", 11 and 12 for
    // the two placeholders, 1 for the colon and 7 for ";branch".
    EXPECT_EQ(inreg_text(notify.via()[0].left(43)), "SIP/2.0/UDP {x-pre-adr}:{x-pre-port};branch");
    EXPECT_EQ(notify.via()[0].find(str("z9hG4bK")), -1);

    // Within its 30 s the device is answered at once and gets no second NOTIFY.
    forward(inreg_request(subscribe, "192.0.2.30", 5060));
    // Two packets from before and the immediate 200 make three; a second NOTIFY would make four.
    EXPECT_EQ(control().packets.size(), 3u);
    EXPECT_EQ(control().last_packet().status, 200);
    advance_clock_s(30);
    // Moving the clock does not fire anything by itself; the queue has to be run for the
    // subscription to end.
    run_due_timers(sip_thread_queue);
    EXPECT_EQ(device_subscription_count(), 0);
    end_device_subscription(str("000C29AB12CD"), str("x"), false);
    registrar_control::pump();
    EXPECT_EQ(control().packets.size(), 3u) << "nothing for a subscription that is over";
}

TEST_F(inbound_registrations_test, a_short_user_part_is_an_ordinary_subscription) {
    // Eight hex digits behind "MAC" where twelve are needed, so the request is not taken for a
    // device in spite of its Event. It has no tag in To either, and passes to the registrar as a
    // new subscription.
    std::string subscribe =
        "SUBSCRIBE sip:MAC000c29ab@pbx.example SIP/2.0\r\nVia: SIP/2.0/UDP 192.0.2.30;branch=z9hG4bK-3\r\n"
        "From: <sip:a@pbx.example>;tag=d\r\nTo: <sip:MAC000c29ab@pbx.example>\r\n"
        "Call-ID: dev2@phone\r\nCSeq: 1 SUBSCRIBE\r\nEvent: ua-profile\r\nContact: <sip:a@192.0.2.30>\r\n";
    forward(inreg_request(subscribe));
    EXPECT_TRUE(inreg_reports().empty());
    EXPECT_EQ(control().queries.size(), 1u);
}

namespace {
// The Authorization value for alice/secret against the challenge of a 401.
std::string inreg_answer(const sip_message& challenge) {
    str www = challenge.get_header(str("WWW-Authenticate"), str());
    // mid(7) skips "Digest " in front of the comma-separated parameters.
    str nonce = get_param_value(www.mid(7), str("nonce"), ',');
    // Method and URI have to be those of the request line that inreg_register writes, and the
    // header below repeats the same URI; with any other value the hash would not match.
    str response = digest_response(nonce, str("alice"), str("pbx.example"), str("secret"), str("REGISTER"),
                                   str("sip:pbx.example"), str(), str(), str());
    return "Authorization: Digest username=\"alice\", realm=\"pbx.example\", nonce=\"" + inreg_text(nonce) +
           "\", uri=\"sip:pbx.example\", response=\"" + inreg_text(response) + "\", algorithm=MD5\r\n";
}

// The text looked for is 8 characters including the blank behind the number, so "CSeq: 12 " is not
// mistaken for it. The request must still carry CSeq 1: without a match, replace throws
// std::out_of_range.
std::string inreg_numbered(const std::string& request, int cseq) {
    std::string out = request;
    size_t at = out.find("CSeq: 1 ");
    out.replace(at, 8, "CSeq: " + std::to_string(cseq) + " ");
    return out;
}
}  // namespace

// Senders that never authenticate are bounded by count, not only by their
// bindings' 15 s: while `registrar_unproven_limit` bindings have not passed
// the authentication step, a request for another Call-ID is answered 503
// without a transaction and makes no binding; a binding that passes makes
// room.  Such a binding keeps only its newest challenges, and the newest
// still answers.
TEST_F(inbound_registrations_test, senders_that_never_authenticate_are_bounded_by_count) {
    const std::string contact = "Contact: <sip:alice@192.0.2.10>\r\n";
    // Makes 4095 bindings directly, without requests, so that r1 below takes the last of the 4096
    // places.
    for (size_t i = 0; i + 1 < registrar_unproven_limit; ++i)
        reg_instance_for(str("unproven-%d", format_arg_int(static_cast<int32_t>(i))));
    forward(inreg_request(inreg_register(contact.c_str(), "r1@phone")));
    sip_message challenge = control().last_packet();
    ASSERT_EQ(challenge.status, 401);

    log_capture log(log_category::sip, 4);
    size_t sent = control().packets.size();
    forward(inreg_request(inreg_register(contact.c_str(), "r2@phone")));
    // Exactly one packet, the refusal: the control half was sent nothing else for r2.
    ASSERT_EQ(control().packets.size(), sent + 1);
    EXPECT_EQ(control().last_packet().status, 503);
    EXPECT_EQ(find_reg_instance(str("r2@phone")), nullptr);
    EXPECT_TRUE(pending_packets_of(str("r2@phone")).empty()) << "no transaction for the refusal";
    EXPECT_NE(log.text().find("Registrar: 4096 bindings wait for authentication, no new one is made"),
              std::string::npos)
        << log.text();

    // r1 answers its challenge: it passes, and r2 finds room.
    forward(inreg_request(inreg_numbered(inreg_register((contact + inreg_answer(challenge)).c_str(), "r1@phone"), 2)));
    EXPECT_EQ(control().last_packet().status, 200);
    forward(inreg_request(inreg_register(contact.c_str(), "r2@phone")));
    EXPECT_EQ(control().last_packet().status, 401);
    // Kept as a pointer through the loop below, which refreshes this one binding and does not
    // remove it.
    reg_instance* r2 = find_reg_instance(str("r2@phone"));
    ASSERT_NE(r2, nullptr);

    // r2 never answers: twenty challenges, of which the binding keeps the newest.
    log_capture kept(log_category::sip, 5);
    // CSeq 2 to 21 are twenty requests after the one that made the binding. None has an
    // Authorization header, so each draws a new challenge.
    for (int cseq = 2; cseq <= 21; ++cseq) {
        forward(inreg_request(inreg_numbered(inreg_register(contact.c_str(), "r2@phone"), cseq)));
        ASSERT_EQ(control().last_packet().status, 401);
        EXPECT_LE(r2->nonces.size(), registrar_unproven_nonce_limit);
    }
    EXPECT_NE(kept.text().find("Registration r2@phone: 8 challenges unanswered, the oldest dropped"),
              std::string::npos)
        << kept.text();
    // last_packet is the 401 to CSeq 21, whose nonce is the newest, and the answer goes out as
    // CSeq 22.
    forward(inreg_request(
        inreg_numbered(inreg_register((contact + inreg_answer(control().last_packet())).c_str(), "r2@phone"), 22)));
    EXPECT_EQ(control().last_packet().status, 200) << "the newest challenge still answers";
}

// `count` bindings waiting for authentication filed under the source
// address (port 5060), Call-IDs "<prefix>-<n>".
void inreg_unproven_from(const char* address, const char* prefix, size_t count) {
    // Has to be spelled as the registrar spells the key of a real request from this address, or
    // these bindings would not count together with those that requests make.
    const str key("udp:%s:5060", format_arg_cstr(address));
    for (size_t i = 0; i < count; ++i) {
        str call_id("%s-%d", format_arg_cstr(prefix), format_arg_int(static_cast<int32_t>(i)));
        reg_instance& b = reg_instance_for(call_id);
        // Transport and address are set to agree with the key, so that the binding and its entry
        // in the index tell the same source.
        b.transport = transport_kind::udp;
        b.source_address = ip_adr::from_bytes(parse_ip_address(str(address)), 5060);
        file_reg_source(key, call_id);
    }
}

// One source cannot take the room of the others: once half the room for
// bindings waiting for authentication is taken, at most
// `registrar_unproven_per_source_limit` of them filed under one source key
// wait; the next new Call-ID from it is answered 503, another source still
// gets its challenge, and a binding of the first that passes (or goes)
// makes room for it again.
TEST_F(inbound_registrations_test, unproven_bindings_are_bounded_per_source) {
    const std::string contact = "Contact: <sip:alice@192.0.2.10>\r\n";
    // 1023 from this address, so that r1 becomes number 1024, its full share.
    inreg_unproven_from("192.0.2.10", "flood", registrar_unproven_per_source_limit - 1);
    // 4096 / 2 - 1024 = 1024 from another address. Together that is 2047, and r1 brings it to
    // 2048, half the room, from where on the share is enforced.
    inreg_unproven_from("192.0.2.12", "other",
                        registrar_unproven_limit / 2 - registrar_unproven_per_source_limit);
    forward(inreg_request(inreg_register(contact.c_str(), "r1@phone")));
    sip_message challenge = control().last_packet();
    ASSERT_EQ(challenge.status, 401);

    log_capture log(log_category::sip, 4);
    // 2048 are waiting, 1024 of them from this source, so one more from it is refused.
    forward(inreg_request(inreg_register(contact.c_str(), "r2@phone")));
    EXPECT_EQ(control().last_packet().status, 503);
    EXPECT_EQ(find_reg_instance(str("r2@phone")), nullptr);
    EXPECT_NE(log.text().find("Registrar: 1024 bindings from udp:192.0.2.10:5060 wait for authentication"),
              std::string::npos)
        << log.text();
    // Also keeps the room half full for what follows: when r1 passes, 1023 + 1024 + 1 = 2048 still
    // wait, so the share stays in force and the later answers do depend on it.
    forward(inreg_request(inreg_register(contact.c_str(), "r3@phone"), "192.0.2.11"));
    EXPECT_EQ(control().last_packet().status, 401) << "another source";

    forward(inreg_request(inreg_numbered(inreg_register((contact + inreg_answer(challenge)).c_str(), "r1@phone"), 2)));
    EXPECT_EQ(control().last_packet().status, 200);
    // The source is back at 1023, and r2 takes the place r1 left. That makes it 1024 again, which
    // is why r4 is refused next.
    forward(inreg_request(inreg_register(contact.c_str(), "r2@phone")));
    EXPECT_EQ(control().last_packet().status, 401) << "r1 has passed";
    forward(inreg_request(inreg_register(contact.c_str(), "r4@phone")));
    EXPECT_EQ(control().last_packet().status, 503);
    // Going away counts like passing: the source drops to 1023 and r4 is let in.
    remove_registration(str("flood-0"));
    forward(inreg_request(inreg_register(contact.c_str(), "r4@phone")));
    EXPECT_EQ(control().last_packet().status, 401) << "flood-0 has gone";
}

// A source alone is not held to its share while the room is less than
// half taken: a proxy or a fleet behind one address registering at once
// gets its challenges up to half the room, and only then 503.
TEST_F(inbound_registrations_test, a_lone_source_may_fill_half_the_room) {
    const std::string contact = "Contact: <sip:alice@192.0.2.10>\r\n";
    // 2047 from one address, nearly twice its share, yet one short of half the room. r1 is the
    // last to fit; at 2048 both conditions hold and r2 is refused.
    inreg_unproven_from("192.0.2.10", "fleet", registrar_unproven_limit / 2 - 1);
    forward(inreg_request(inreg_register(contact.c_str(), "r1@phone")));
    EXPECT_EQ(control().last_packet().status, 401) << "more than its share while the room is less than half taken";
    forward(inreg_request(inreg_register(contact.c_str(), "r2@phone")));
    EXPECT_EQ(control().last_packet().status, 503) << "half the room taken";
    // This source has nothing waiting, so the half-full room does not stop it.
    forward(inreg_request(inreg_register(contact.c_str(), "r3@phone"), "192.0.2.11"));
    EXPECT_EQ(control().last_packet().status, 401) << "another source";
}

// At most `device_subscription_limit` devices are held asking for their
// profile; a further MAC is refused 503 without a transaction, one already
// held is served as before.
TEST_F(inbound_registrations_test, device_subscriptions_are_bounded_by_count) {
    // MAC, From, To and Call-ID all follow the argument, so different addresses give separate
    // subscriptions and repeating one gives the same.
    auto subscribe = [](const std::string& mac) {
        return "SUBSCRIBE sip:MAC" + mac + "@pbx.example SIP/2.0\r\nVia: SIP/2.0/UDP 192.0.2.30;branch=z9hG4bK-3\r\n"
               "From: <sip:MAC" + mac + "@pbx.example>;tag=d\r\nTo: <sip:MAC" + mac + "@pbx.example>;tag=t\r\n"
               "Call-ID: dev-" + mac + "\r\nCSeq: 1 SUBSCRIBE\r\nEvent: ua-profile\r\nContact: <sip:phone@192.0.2.30>\r\n";
    };
    // Twelve hex digits and the terminating zero.
    char mac[13];
    for (size_t i = 0; i < device_subscription_limit; ++i) {
        // Eight fixed zeros and four hex digits of the counter: 1 gives "000000000001" and 4095
        // gives "000000000fff".
        snprintf(mac, sizeof mac, "00000000%04zx", i);
        forward(inreg_request(subscribe(mac)));
    }
    EXPECT_EQ(device_subscription_count(), static_cast<int>(device_subscription_limit));
    // Held devices are not answered until the control half has their profile, so filling the table
    // sends nothing.
    EXPECT_TRUE(control().packets.empty());
    log_capture log(log_category::sip, 4);
    // Lies outside the numbers the loop produced, so it is a new device and meets the full table.
    forward(inreg_request(subscribe("0000ffffffff")));
    EXPECT_EQ(control().last_packet().status, 503);
    EXPECT_TRUE(pending_packets_of(str("dev-0000ffffffff")).empty());
    EXPECT_NE(log.text().find("4096 device subscriptions held, the one of 0000FFFFFFFF is refused"), std::string::npos)
        << log.text();
    EXPECT_EQ(device_subscription_count(), static_cast<int>(device_subscription_limit));
    size_t sent = control().packets.size();
    // The device of i = 1. It finds its own entry and is neither refused nor counted again,
    // although the table is full.
    forward(inreg_request(subscribe("000000000001")));
    EXPECT_EQ(control().packets.size(), sent) << "a held device waits for its profile as before";
}
