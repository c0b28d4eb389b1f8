// Requests to a registered or subscribed device: the NOTIFY's Call-ID, From
// and To, Subscription-State and CSeq, the Contact template, routing along
// the binding's route set, other methods with their extra headers, and the
// commands that name bindings that do not exist.  The control half is the
// stand-in of registrar_control_stand_in.h, which keeps the packets.
#include "sip/contact_requests.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "../hand_clock.h"
#include "../log_capture.h"
#include "channel/ctrl_posters.h"
#include "channel/server_settings.h"
#include "core/callback.h"
#include "core/named_mutex.h"
#include "registrar_control_stand_in.h"
#include "sip/registrar_commands.h"

namespace {

// Copies into a std::string, which gtest compares with a literal by content and prints readably on
// failure.
std::string contact_text(const str& s) { return std::string(s.view()); }

class contact_requests_test : public testing::Test {
protected:
    void SetUp() override {
        use_hand_clock();
        registrar_control::install();
        set_srv_command_handler(srv_command::soap_send_notify, soap_send_notify);
        set_srv_command_handler(srv_command::soap_send_message, soap_send_message);
        // The expected expiry values depend on this grace of 15 seconds: a timer with 100 seconds
        // left is announced as 85.
        set_server_setting("reg_grace", "15");
        srv_run_mutex.lock("contact_requests_test", 1);
    }
    void TearDown() override {
        // The registrar is emptied while the mutex is still held, so no binding or armed timer is
        // left for the next test.
        reset_registrar();
        srv_run_mutex.unlock("contact_requests_test", 1);
    }
    registrar_control& control() { return registrar_control::get(); }

    // A binding as the registrar leaves it after a 200: From and To of the
    // device's request (To with the registrar's tag), the route set ending in
    // the contact, the connection it came in on.
    reg_instance& bind(const char* call_id, const char* event = "") {
        // The reference is to the registrar's own entry, not to a copy: what a test changes
        // through it is what the posted commands find under the same Call-ID.
        reg_instance& b = reg_instance_for(str(call_id));
        b.call_id = str(call_id);
        b.from = name_addr(str("<sip:alice@pbx.example>;tag=dev1"));
        b.to = name_addr(str("<sip:alice@pbx.example>;tag=pbx7"));
        b.event = str(event);
        // With the contact as the only entry there is no proxy on the way, so a request built from
        // this set has a Request-URI and no Route header.
        b.route_set = {name_addr(str("<sip:alice@192.0.2.10:5062;ob>"))};
        b.connection = str("tcp:9");
        b.transport = transport_kind::tcp;
        // Deliberately not the address in the contact, so that a test can tell which of the two a
        // request was routed to.
        b.source_address = ip_adr::from_bytes(parse_ip_address(str("198.51.100.4")), 40000);
        b.domain_id = 1;
        return b;
    }
    // Arms the timer that would remove the binding. The tests read its remaining time through
    // Subscription-State; the callback carries the Call-ID and not a reference to the binding.
    void arm(reg_instance& b, int32_t seconds) {
        b.removal_timer.callback(sip_thread_queue, static_cast<int64_t>(s_to_ns(seconds)),
                                 callback_argument(static_cast<callback_fn_str>(remove_registration), b.call_id));
    }
    // Parses the newest packet on each call, so the result changes after another pump; keep a copy
    // to compare two messages.
    sip_message sent() { return control().last_packet(); }
};

}  // namespace

TEST_F(contact_requests_test, unsolicited_notify_to_a_register_binding) {
    reg_instance& b = bind("reg-1@phone");
    arm(b, 3600);
    post_send_notify(str("reg-1@phone"), str("check-sync"), str("text/plain"), str("now"));
    registrar_control::pump();
    ASSERT_EQ(control().packets.size(), 1u);
    sip_message n = sent();
    EXPECT_EQ(contact_text(n.method), "NOTIFY");
    EXPECT_EQ(contact_text(n.request_uri.to_string()), "sip:alice@192.0.2.10:5062;ob");
    EXPECT_TRUE(n.route().empty());
    str call_id = n.call_id();
    // Ten characters from 0-9 and a-z followed by "@pbx" make 14. The length is asserted first
    // because the slices below rely on it.
    ASSERT_EQ(call_id.length(), 14);
    EXPECT_EQ(contact_text(call_id.mid(10)), "@pbx");
    const str head = call_id.left(10);
    for (char c : head.view()) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z')) << c;
    // From is the binding's To with the registrar's tag; To the device's From
    // without a tag, as the subscription is not the device's.
    EXPECT_EQ(contact_text(n.from().tag()), "pbx7");
    EXPECT_EQ(contact_text(n.to().uri().to_string()), "sip:alice@pbx.example");
    EXPECT_TRUE(n.to().tag().empty());
    EXPECT_EQ(contact_text(n.get_header(str("Event"), str("o"))), "check-sync");
    EXPECT_EQ(contact_text(n.get_header(str("Subscription-State"), str())), "terminated;reason=noresource");
    EXPECT_TRUE(n.get_header(str("MIME-Version"), str()).empty());
    EXPECT_EQ(n.cseq(), 1u);
    // The Contact stays a template until the control half's socket fills it.
    EXPECT_NE(control().packets.back().find("\r\nContact: <sip:{x-pre-adr}:{x-pre-port};transport={x-pre-trans}>\r\n"),
              std::string::npos)
        << control().packets.back();
    EXPECT_EQ(contact_text(n.body()), "now");
    EXPECT_EQ(contact_text(control().packet_keys.back()), "tcp:9");

    post_send_notify(str("reg-1@phone"), str("check-sync"), str("text/plain"), str("again"));
    registrar_control::pump();
    ASSERT_EQ(control().packets.size(), 2u);
    // The CSeq is counted on the binding, so it goes on to 2 even though the second NOTIFY has a
    // Call-ID of its own.
    EXPECT_EQ(sent().cseq(), 2u);
    EXPECT_FALSE(sent().call_id() == call_id) << "a fresh Call-ID for every NOTIFY of a REGISTER binding";
}

TEST_F(contact_requests_test, subscription_state_follows_the_removal_timer) {
    struct state_case {
        const char* name;
        const char* event;
        int32_t seconds_left;  // 0: timer not armed
        const char* content_type;
        const char* state;
        // True if To keeps the device's tag dev1, which marks a request inside the subscription's
        // dialog.
        bool to_tag;
        bool mime_version;
    };
    // The tag and the state follow different rules. The tag needs the binding's own event and an
    // armed timer; an active state also needs more time left than the grace. So 100 seconds give
    // active;expires=85 with the tag, while 10 seconds give terminated but still keep it.
    const state_case cases[] = {
        {"own event, 100 s left", "message-summary", 100, "application/simple-message-summary", "active;expires=85",
         true, false},
        {"own event, inside the grace", "message-summary", 10, "text/plain", "terminated;reason=noresource", true,
         false},
        {"another event", "check-sync", 100, "text/plain", "terminated;reason=noresource", false, false},
        {"no timer", "message-summary", 0, "text/plain", "terminated;reason=noresource", false, false},
        {"multipart body", "message-summary", 100, "Multipart/Mixed ; boundary=b1", "active;expires=85", true, true},
    };
    for (const state_case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new binding for each case lets the same Call-ID be used again and the CSeq start at 1.
        // The kept packets are cleared as well, so the count of one holds per case.
        reset_registrar();
        control().packets.clear();
        reg_instance& b = bind("sub-1@phone", "message-summary");
        if (c.seconds_left > 0) arm(b, c.seconds_left);
        send_notify_to_contact(b, str(c.event), str(c.content_type), str("Messages-Waiting: yes\r\n"));
        registrar_control::pump();
        ASSERT_EQ(control().packets.size(), 1u);
        sip_message n = sent();
        EXPECT_EQ(contact_text(n.call_id()), "sub-1@phone") << "a subscription's NOTIFY stays in its dialog";
        EXPECT_EQ(contact_text(n.get_header(str("Subscription-State"), str())), c.state);
        EXPECT_EQ(contact_text(n.to().tag()), c.to_tag ? "dev1" : "");
        // The header appears for multipart bodies only. The last case shows that the type is
        // recognised in any letter case and with a space before its parameters.
        EXPECT_EQ(contact_text(n.get_header(str("MIME-Version"), str())), c.mime_version ? "1.0" : "");
        EXPECT_EQ(n.cseq(), 1u);
    }
}

TEST_F(contact_requests_test, routing_along_path_and_the_nat_flow) {
    log_capture log(log_category::sip, 9);
    reg_instance& b = bind("reg-2@phone");
    // Both proxies carry lr, so routing is loose: the last entry, the contact, becomes the
    // Request-URI and the two before it become Route headers in the same order.
    b.route_set = {name_addr(str("<sip:edge.example;lr>")), name_addr(str("<sip:core.example;lr>")),
                   name_addr(str("<sip:alice@10.0.0.5:5060>"))};
    b.nat_detected = true;
    b.credentials = {{str("alice"), str("secret")}, {str("bob"), str("other")}};
    b.auth_user = str("alice");
    post_send_notify(str("reg-2@phone"), str("check-sync"), str("text/plain"), str(""));
    registrar_control::pump();
    ASSERT_EQ(control().packets.size(), 1u);
    sip_message n = sent();
    EXPECT_EQ(contact_text(n.request_uri.to_string()), "sip:alice@10.0.0.5:5060");
    ASSERT_EQ(n.route().size(), 2u);
    EXPECT_EQ(contact_text(n.route()[0].uri().to_string()), "sip:edge.example;lr");
    EXPECT_EQ(contact_text(n.route()[1].uri().to_string()), "sip:core.example;lr");
    EXPECT_NE(log.text().find("Using outbound proxy sip:198.51.100.4:40000;transport=tcp because of flow-label"),
              std::string::npos)
        << log.text();

    // Strict routing: the first entry becomes the Request-URI.
    b.route_set = {name_addr(str("<sip:strict.example>")), name_addr(str("<sip:alice@10.0.0.5:5060>"))};
    send_notify_to_contact(b, str("check-sync"), str("text/plain"), str(""));
    registrar_control::pump();
    ASSERT_EQ(control().packets.size(), 2u);
    EXPECT_EQ(contact_text(sent().request_uri.to_string()), "sip:strict.example");
    ASSERT_EQ(sent().route().size(), 1u);
    EXPECT_EQ(contact_text(sent().route()[0].uri().to_string()), "sip:alice@10.0.0.5:5060");

    // Without a route set nothing leaves, whatever the method.
    b.route_set.clear();
    // The count stays at the two packets sent before. The log entry says NOTIFY although the
    // method is MESSAGE, so a search of the log has to use that wording.
    send_message_to_contact(b, str("MESSAGE"), str("<sip:alice@pbx.example>"), str("<sip:pbx@pbx.example>"),
                            str("m-1@pbx"), str("text/plain"), str("hi"), {});
    registrar_control::pump();
    EXPECT_EQ(control().packets.size(), 2u);
    EXPECT_NE(log.text().find("Empty Route set, not sending NOTIFY"), std::string::npos);
}

TEST_F(contact_requests_test, messages_go_to_each_known_target_once) {
    bind("reg-a@phone");
    bind("reg-b@phone");
    log_capture log(log_category::general, 8);
    // One target of the three has no binding. It must not stop the others, so two packets are
    // expected, and the log entry for the miss carries the message's own Call-ID, msg-9@pbx, not
    // the target's key.
    std::set<str> targets{str("reg-b@phone"), str("missing@phone"), str("reg-a@phone")};
    std::map<str, str> headers{{str("X-Zeta"), str("2")}, {str("Priority"), str("urgent")}, {str("X-Alpha"), str("1")}};
    post_send_message(targets, str("MESSAGE"), str("<sip:pbx@pbx.example>;tag=keep1"),
                      str("\"Alice\" <sip:alice@pbx.example>"), str("msg-9@pbx"), str("text/plain"), str("Hello"),
                      headers);
    registrar_control::pump();
    ASSERT_EQ(control().packets.size(), 2u);
    EXPECT_NE(log.text().find("Send Message: Did not find call-id msg-9@pbx"), std::string::npos) << log.text();
    sip_message m = sent();
    EXPECT_EQ(contact_text(m.method), "MESSAGE");
    EXPECT_EQ(contact_text(m.call_id()), "msg-9@pbx");
    EXPECT_EQ(contact_text(m.from().tag()), "keep1");
    EXPECT_EQ(contact_text(m.to().display_name()), "Alice");
    EXPECT_EQ(contact_text(m.body()), "Hello");
    EXPECT_EQ(contact_text(m.content_type()), "text/plain");
    // Extra headers in the byte order of their names.
    std::string text = control().packets.back();
    // The positions are compared in the raw text because only there is the header order visible.
    // Each is checked against npos first, as a missing header would otherwise distort the
    // comparison.
    size_t p = text.find("Priority: urgent"), a = text.find("X-Alpha: 1"), z = text.find("X-Zeta: 2");
    ASSERT_NE(p, std::string::npos);
    ASSERT_NE(a, std::string::npos);
    ASSERT_NE(z, std::string::npos);
    EXPECT_LT(p, a);
    EXPECT_LT(a, z);

    // A From without a tag gets a random decimal one.
    send_message_to_contact(*find_reg_instance(str("reg-a@phone")), str("MESSAGE"), str("<sip:alice@pbx.example>"),
                            str("<sip:pbx@pbx.example>"), str("msg-10@pbx"), str("text/plain"), str("x"), {});
    registrar_control::pump();
    str tag = sent().from().tag();
    ASSERT_FALSE(tag.empty());
    for (char c : tag.view()) EXPECT_TRUE(c >= '0' && c <= '9') << c;
}

TEST_F(contact_requests_test, a_notify_for_an_unknown_binding_is_logged) {
    log_capture log(log_category::general, 8);
    post_send_notify(str("nobody@phone"), str("check-sync"), str("text/plain"), str(""));
    registrar_control::pump();
    EXPECT_TRUE(control().packets.empty());
    EXPECT_NE(log.text().find("Did not find call-id nobody@phone"), std::string::npos) << log.text();
    // The lookup by the command must not create an entry as a side effect.
    EXPECT_EQ(find_reg_instance(str("nobody@phone")), nullptr);
}

// A REFER to a binding, outside any dialog: From and To the party named
// (From with a tag, To without), Refer-To, the Contact template, a Call-ID
// of its own for every REFER, along the route set as every request to a
// contact.
TEST_F(contact_requests_test, a_refer_to_a_binding) {
    reg_instance& b = bind("reg-r@phone");
    b.route_set = {name_addr(str("<sip:edge.example;lr>")), name_addr(str("<sip:alice@10.0.0.5:5060>"))};
    // The first text names the party used for both From and To, the second the target for
    // Refer-To. The second call passes a From that already has a tag and a target without angle
    // brackets.
    send_refer_to_contact(b, str("\"Desk\" <sip:40@pbx.example>"), str("<sip:41@pbx.example>"));
    send_refer_to_contact(b, str("<sip:40@pbx.example>;tag=given"), str("sip:42@pbx.example"));
    registrar_control::pump();
    ASSERT_EQ(control().packets.size(), 2u);
    // Both packets are already queued here, so the first has to be parsed by index; sent() would
    // return the second.
    sip_message first = sip_message::parse_text(str(control().packets[0].c_str()));
    EXPECT_EQ(contact_text(first.method), "REFER");
    EXPECT_EQ(contact_text(first.cseq_method()), "REFER");
    EXPECT_EQ(contact_text(first.request_uri.to_string()), "sip:alice@10.0.0.5:5060");
    ASSERT_EQ(first.route().size(), 1u);
    EXPECT_EQ(contact_text(first.route()[0].uri().to_string()), "sip:edge.example;lr");
    EXPECT_EQ(contact_text(first.from().display_name()), "Desk");
    EXPECT_FALSE(first.from().tag().empty());
    EXPECT_EQ(contact_text(first.to().uri().to_string()), "sip:40@pbx.example");
    EXPECT_TRUE(first.to().tag().empty());
    EXPECT_EQ(contact_text(first.get_header(str("Refer-To"), str("r"))), "<sip:41@pbx.example>");
    EXPECT_NE(control().packets[0].find("\r\nContact: <sip:{x-pre-adr}:{x-pre-port};transport={x-pre-trans}>\r\n"),
              std::string::npos);
    EXPECT_EQ(contact_text(first.call_id().mid(10)), "@pbx");
    sip_message second = sent();
    // A tag given by the caller is kept in From, yet it must not be copied into To, which is built
    // from the same text.
    EXPECT_EQ(contact_text(second.from().tag()), "given");
    EXPECT_TRUE(second.to().tag().empty());
    EXPECT_FALSE(second.call_id() == first.call_id());
}
