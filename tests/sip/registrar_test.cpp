// The server half's registrar: the policy query and the requests held for
// it, digest authentication of a binding, forwarding and refreshes, the
// answer's expiry, Date, Supported and Require headers, NAT-forced expiries,
// removal by timer and the lookup of the registration a request came from.
// The control half is the stand-in of registrar_control_stand_in.h.
#include "sip/registrar.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "../hand_clock.h"
#include "../log_capture.h"
#include "channel/credential_pairs.h"
#include "channel/item_tags.h"
#include "channel/message.h"
#include "channel/server_settings.h"
#include "core/named_mutex.h"
#include "core/quoted_text.h"
#include "crypto/hmac.h"
#include "registrar_control_stand_in.h"
#include "sip/message_repetition.h"
#include "sip/pending_packets.h"
#include "sip/registrar_commands.h"
#include "sip/srv_packet_log.h"
#include "test_util.h"

namespace {

struct reg_request_form {
    const char* method = "REGISTER";
    const char* call_id = "reg-1@phone";
    uint32_t cseq = 1;
    const char* contact = "<sip:alice@192.0.2.10:5060>";
    const char* to_tag = "";
    const char* extra = "";  // further header lines, each ending in CR LF
    const char* authorization = "";
};

str reg_request_text(const reg_request_form& r) {
    str text = str("%s sip:pbx.example SIP/2.0\r\n", format_arg_str(str(r.method)));
    text += "Via: SIP/2.0/UDP 192.0.2.10:5060;branch=z9hG4bK-r1\r\n";
    text += "From: <sip:alice@pbx.example>;tag=f1\r\n";
    text += str("To: <sip:alice@pbx.example>%s\r\n", format_arg_str(str(r.to_tag)));
    text += str("Call-ID: %s\r\n", format_arg_str(str(r.call_id)));
    text += str("CSeq: %d %s\r\n", format_arg_int(static_cast<int32_t>(r.cseq)), format_arg_str(str(r.method)));
    if (*r.contact) text += str("Contact: %s\r\n", format_arg_str(str(r.contact)));
    if (*r.authorization) text += str("Authorization: %s\r\n", format_arg_str(str(r.authorization)));
    text += r.extra;
    text += "Content-Length: 0\r\n\r\n";
    return text;
}

sip_message reg_message(const reg_request_form& r, transport_kind transport = transport_kind::udp,
                        const char* address = "192.0.2.10", int32_t port = 5060) {
    sip_message m = sip_message::parse_text(reg_request_text(r));
    m.transport = transport;
    m.source = ip_adr::from_bytes(parse_ip_address(str(address)), port);
    m.connection = str("tcp:9");
    return m;
}

// What the SIP dispatch does before it hands a request to the registrar.
void reg_dispatch(sip_message m) {
    reg_instance& b = reg_instance_for(m.call_id());
    b.transport = m.transport;
    b.source_address = m.source;
    file_reg_source(reg_source_key(m.transport, m.source), m.call_id());
    handle_register_request(b, m);
    registrar_control::pump();
}

// A request over UDP without a connection, as a phone's answers go.
sip_message reg_udp(const reg_request_form& form, const char* address = "192.0.2.10") {
    sip_message m = reg_message(form, transport_kind::udp, address);
    m.connection = str();
    return m;
}

// Whether the receive path drops the request as a repeat (what it sends
// goes to the control half's stand-in).
bool reg_repeated(sip_message m) {
    bool dropped = message_repetition(m, str("udp"));
    registrar_control::pump();
    return dropped;
}

// The Authorization value for alice/secret against the nonce of a 401.
str reg_answer(const sip_message& challenge, const char* password = "secret") {
    str www = challenge.get_header(str("WWW-Authenticate"), str());
    str nonce = get_param_value(www.mid(7), str("nonce"), ',');
    str response = digest_response(nonce, str("alice"), str("pbx.example"), str(password), str("REGISTER"),
                                   str("sip:pbx.example"), str(), str(), str());
    return str("Digest username=\"alice\", realm=\"pbx.example\", nonce=\"") + nonce +
           "\", uri=\"sip:pbx.example\", response=\"" + response + "\", algorithm=MD5";
}

std::string reg_text(const str& s) { return std::string(s.view()); }

class registrar_test : public testing::Test {
protected:
    void SetUp() override {
        use_hand_clock();
        registrar_control::install();
        set_server_setting("sub_expires", "3600");
        set_server_setting("reg_grace", "15");
        set_server_setting("nat_udp", "30");
        set_server_setting("nat_tcp2", "60");
        set_server_setting("register_via_count", "true");
        set_server_setting("allow_empty_passwords", "false");
        srv_run_mutex.lock("registrar_test", 1);
        reset_registrar();  // bindings and answers an earlier case of the process left
        clear_pending_packets();
    }
    void TearDown() override {
        reset_registrar();
        clear_pending_packets();
        srv_run_mutex.unlock("registrar_test", 1);
    }
    registrar_control& control() { return registrar_control::get(); }

    // A REGISTER that gets its challenge and then passes with the answer.
    void register_with_digest(reg_request_form form) {
        reg_dispatch(reg_message(form));
        ASSERT_EQ(control().last_packet().status, 401);
        std::string answer(reg_answer(control().last_packet()).view());
        form.authorization = answer.c_str();
        form.cseq += 1;
        reg_dispatch(reg_message(form));
    }
};

}  // namespace

TEST_F(registrar_test, digest_registration_is_challenged_forwarded_and_answered) {
    reg_dispatch(reg_message({}));
    ASSERT_EQ(control().queries.size(), 1u) << "the policy is asked once";
    const msg_fields& q = control().queries[0];
    EXPECT_EQ(reg_text(q.text(msg_tag::port)), "reg-1@phone");
    EXPECT_EQ(reg_text(q.text(msg_tag::source)), "udp:192.0.2.10:5060");
    EXPECT_EQ(reg_text(q.text(msg_tag::from)), "<sip:alice@pbx.example>;tag=f1");

    // RFC 2617 section 3.2.1: the challenge names realm, nonce, domain and MD5.
    ASSERT_EQ(control().packets.size(), 1u);
    sip_message challenge = control().last_packet();
    EXPECT_EQ(challenge.status, 401);
    EXPECT_EQ(reg_text(challenge.reason), "Authentication Required");
    str www = challenge.get_header(str("WWW-Authenticate"), str());
    EXPECT_EQ(reg_text(www.left(21)), "Digest realm=\"pbx.exa");
    str nonce = get_param_value(www.mid(7), str("nonce"), ',');
    EXPECT_EQ(nonce.length(), 32);
    EXPECT_NE(reg_text(www).find("domain=\"sip:pbx.example\",algorithm=MD5"), std::string::npos) << reg_text(www);
    EXPECT_TRUE(control().requests.empty());

    std::string auth(reg_answer(challenge).view());
    hand_wall_ms = 1700000000000;
    reg_dispatch(reg_message({.cseq = 2, .authorization = auth.c_str()}));
    ASSERT_EQ(control().requests.size(), 1u);
    const msg_fields& r = control().requests[0];
    EXPECT_EQ(r.to_unsigned(msg_tag::cseq), 2u);
    EXPECT_EQ(reg_text(r.text(msg_tag::expiry)), "3600");
    EXPECT_EQ(reg_text(r.text(msg_tag::contact)), "<sip:alice@192.0.2.10:5060>");
    EXPECT_EQ(reg_text(r.text(msg_tag::source)), "udp");
    EXPECT_EQ(reg_text(r.text(msg_tag::user_name)), "alice");

    // The answer: 200 with the granted expiry spread by up to 2 s, a Date
    // after the authentication and the system's Server header.
    sip_message ok = control().last_packet();
    ASSERT_EQ(ok.status, 200) << control().packets.back();
    EXPECT_EQ(reg_text(ok.reason), "Ok");
    ASSERT_EQ(ok.contact().size(), 1u);
    int32_t shown = ok.contact()[0].get_parameter(str("expires")).to_int();
    EXPECT_GE(shown, 3598);
    EXPECT_LE(shown, 3602);
    EXPECT_EQ(reg_text(ok.get_header(str("Date"), str())), "Tue, 14 Nov 2023 22:13:20 GMT");
    EXPECT_EQ(reg_text(ok.get_header(str("Server"), str()).left(8)), "calvorn/");
    EXPECT_EQ(reg_text(control().packet_keys.back()), "tcp:9");

    // An unchanged refresh is answered at once and only reported; no Date.
    std::string to_tag = ";tag=" + reg_text(ok.to().tag());
    reg_dispatch(reg_message({.cseq = 3, .to_tag = to_tag.c_str()}));
    EXPECT_EQ(control().requests.size(), 1u);
    ASSERT_EQ(control().refreshes.size(), 1u);
    EXPECT_EQ(control().refreshes[0].to_unsigned(msg_tag::cseq), 3u);
    EXPECT_EQ(control().last_packet().status, 200);
    EXPECT_TRUE(control().last_packet().get_header(str("Date"), str()).empty());

    // Without the To tag it is a change (a new tag) and goes to the control half.
    reg_dispatch(reg_message({.cseq = 4}));
    EXPECT_EQ(control().requests.size(), 2u);

    // The removal comes at the granted expiry plus the grace.
    reg_instance* b = find_reg_instance(str("reg-1@phone"));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(seconds_until_timeout(b->removal_timer), 3615);
    advance_clock_s(3615);
    run_due_timers(sip_thread_queue);
    registrar_control::pump();
    EXPECT_EQ(find_reg_instance(str("reg-1@phone")), nullptr);
    ASSERT_EQ(control().removed.size(), 1u);
    EXPECT_EQ(reg_text(control().removed[0]), "reg-1@phone");
    EXPECT_TRUE(reg_source_index().empty());
    hand_wall_ms = 0;
}

TEST_F(registrar_test, wrong_password_spent_and_expired_nonces) {
    reg_dispatch(reg_message({}));
    sip_message challenge = control().last_packet();
    std::string wrong(reg_answer(challenge, "guess").view());
    reg_dispatch(reg_message({.cseq = 2, .authorization = wrong.c_str()}));
    sip_message refused = control().last_packet();
    EXPECT_EQ(refused.status, 401);
    EXPECT_EQ(reg_text(refused.get_header(str("Warning"), str())), "399 pbx.example Password does not match");
    EXPECT_TRUE(refused.get_header(str("WWW-Authenticate"), str()).empty()) << "no new challenge for a known nonce";

    std::string right(reg_answer(challenge).view());
    reg_dispatch(reg_message({.cseq = 3, .authorization = right.c_str()}));
    EXPECT_EQ(control().last_packet().status, 200);

    // Command 71 asks for authentication again: the used nonce is spent.
    post_set_password(str("reg-1@phone"), {{str("alice"), str("secret")}});
    registrar_control::pump();
    reg_dispatch(reg_message({.cseq = 4, .authorization = right.c_str()}));
    sip_message fresh = control().last_packet();
    EXPECT_EQ(fresh.status, 401);
    EXPECT_FALSE(fresh.get_header(str("WWW-Authenticate"), str()).empty()) << "a spent nonce gets a fresh challenge";

    // A nonce older than its lifetime gets a fresh challenge too.
    std::string later(reg_answer(fresh).view());
    advance_clock_s(nonce_lifetime_s + 1);
    reg_dispatch(reg_message({.cseq = 5, .authorization = later.c_str()}));
    EXPECT_EQ(control().last_packet().status, 401);
    EXPECT_FALSE(control().last_packet().get_header(str("WWW-Authenticate"), str()).empty());
}

TEST_F(registrar_test, requests_wait_for_the_policy_ten_at_most) {
    control().auto_answer = false;
    set_ctrl_message_handler(ctrl_message::ctrl_on_check_registration,
                             [](const str& p) { registrar_control::get().queries.push_back(msg_fields(p)); });
    log_capture log(log_category::sip, 4);
    for (uint32_t cseq = 1; cseq <= 12; ++cseq) reg_dispatch(reg_message({.cseq = cseq}));
    EXPECT_EQ(control().queries.size(), 1u);
    // The second line is the same and is folded into the log's repeat count.
    EXPECT_EQ(log.text(), "Security has 11 pending packets\n");
    log_message(log_category::sip, 4, "next");
    EXPECT_NE(log.text().find("Last message repeated 2 times"), std::string::npos) << log.text();
    EXPECT_TRUE(control().packets.empty());

    // Allowed without further authentication: the ten are forwarded, oldest first.
    post_register_policy(true, 1, str("reg-1@phone"), str(), str("pbx.example"), {}, true);
    registrar_control::pump();
    ASSERT_EQ(control().requests.size(), 10u);
    for (uint32_t i = 0; i < 10; ++i) EXPECT_EQ(control().requests[i].to_unsigned(msg_tag::cseq), i + 3);
}

// A phone repeats its REGISTER every 500 ms until it has an answer (RFC 3261
// section 17.1.2.2); while the binding waits for the policy or for the
// control half, the repeats are absorbed: the control half hears of the
// request once and the phone gets one answer.  Another branch is a new
// transaction and is not absorbed.
TEST_F(registrar_test, repeats_of_a_request_in_progress_are_absorbed) {
    control().auto_answer = false;
    set_ctrl_message_handler(ctrl_message::ctrl_on_check_registration,
                             [](const str& p) { registrar_control::get().queries.push_back(msg_fields(p)); });
    reg_dispatch(reg_message({}));
    sip_message repeat = reg_message({});
    EXPECT_TRUE(message_repetition(repeat, str("udp"))) << "waiting for the policy";
    sip_message other = sip_message::parse_text(reg_request_text({}).replace_all(str("z9hG4bK-r1"), str("z9hG4bK-r2")));
    EXPECT_FALSE(message_repetition(other, str("udp"))) << "another branch is another transaction";
    sip_message later = reg_message({.cseq = 2});
    EXPECT_FALSE(message_repetition(later, str("udp")));

    post_register_policy(true, 1, str("reg-1@phone"), str(), str("pbx.example"), control().credentials, false);
    registrar_control::pump();
    ASSERT_EQ(control().packets.size(), 1u) << "one challenge";
    std::string auth(reg_answer(control().last_packet()).view());
    reg_dispatch(reg_message({.cseq = 2, .authorization = auth.c_str()}));
    ASSERT_EQ(control().requests.size(), 1u);
    for (int i = 0; i < 3; ++i) {
        sip_message again = reg_message({.cseq = 2, .authorization = auth.c_str()});
        EXPECT_TRUE(message_repetition(again, str("udp"))) << "waiting for the control half";
    }
    EXPECT_EQ(control().requests.size(), 1u);
    EXPECT_EQ(control().packets.size(), 1u);

    post_register_response(str("reg-1@phone"), 2, 200, str("OK"), 3600);
    registrar_control::pump();
    ASSERT_EQ(control().packets.size(), 2u);
    EXPECT_EQ(control().last_packet().status, 200);
    sip_message answered = reg_message({.cseq = 2, .authorization = auth.c_str()});
    EXPECT_FALSE(reg_request_in_progress(answered)) << "answered: the kept answer's part now";
}

// A control half that runs behind under load answers late: the binding
// with the authenticated request waits for it for as long as the phone's
// transaction lives, its repeats absorbed meanwhile, so that the phone gets
// its 200 and not a fresh challenge for a nonce already used.
TEST_F(registrar_test, a_late_answer_of_the_control_half_still_reaches_the_phone) {
    control().auto_answer = false;
    reg_dispatch(reg_message({}));
    std::string auth(reg_answer(control().last_packet()).view());
    reg_dispatch(reg_message({.cseq = 2, .authorization = auth.c_str()}));
    ASSERT_EQ(control().requests.size(), 1u);
    for (int second = 1; second <= 5; ++second) {
        advance_clock_s(1);
        run_due_timers(sip_thread_queue);
        registrar_control::pump();
        sip_message again = reg_message({.cseq = 2, .authorization = auth.c_str()});
        EXPECT_TRUE(message_repetition(again, str("udp"))) << "still waiting after " << second << " s";
    }
    ASSERT_NE(find_reg_instance(str("reg-1@phone")), nullptr);
    EXPECT_TRUE(control().removed.empty());
    post_register_response(str("reg-1@phone"), 2, 200, str("OK"), 3600);
    registrar_control::pump();
    EXPECT_EQ(control().last_packet().status, 200);
    EXPECT_EQ(control().packets.size(), 2u) << "the challenge and the 200, nothing else";
}

// RFC 3261 section 17.2.2: a repeat of a REGISTER gets the answer already
// sent, byte for byte, for the request's transaction (32 s): the challenge
// with its nonce and the To tag the registrar gave the request, and the 200
// with its expiry and Date, although neither is kept as a packet.  A repeat
// from another source or of another branch is another request.
TEST_F(registrar_test, a_repeated_register_gets_the_answer_already_sent) {
    hand_wall_ms = 1700000000000;
    reg_dispatch(reg_udp({}));
    ASSERT_EQ(control().packets.size(), 1u);
    const std::string challenge = control().packets.back();
    EXPECT_TRUE(pending_packets_of(str("reg-1@phone")).empty()) << "no packet is kept for it";
    for (int repeat = 0; repeat < 2; ++repeat) {
        EXPECT_TRUE(reg_repeated(reg_udp({})));
        ASSERT_EQ(control().packets.size(), 2u + repeat);
        EXPECT_EQ(control().packets.back(), challenge) << "the same challenge, nonce and To tag";
    }
    EXPECT_FALSE(reg_repeated(reg_udp({}, "192.0.2.11"))) << "another source";
    sip_message other = sip_message::parse_text(reg_request_text({}).replace_all(str("z9hG4bK-r1"), str("z9hG4bK-r2")));
    other.transport = transport_kind::udp;
    other.source = reg_udp({}).source;
    EXPECT_FALSE(reg_repeated(other)) << "another branch";

    std::string auth(reg_answer(control().last_packet()).view());
    const reg_request_form answered{.cseq = 2, .authorization = auth.c_str()};
    reg_dispatch(reg_udp(answered));
    ASSERT_EQ(control().last_packet().status, 200);
    const std::string ok = control().packets.back();
    ASSERT_FALSE(control().last_packet().get_header(str("Date"), str()).empty());
    const size_t sent = control().packets.size();
    hand_wall_ms += 5000;  // a later Date and another spread of the expiry would show
    for (int repeat = 0; repeat < 5; ++repeat) {
        EXPECT_TRUE(reg_repeated(reg_udp(answered)));
        ASSERT_EQ(control().packets.size(), sent + 1 + repeat);
        EXPECT_EQ(control().packets.back(), ok);
    }
    EXPECT_EQ(control().requests.size(), 1u) << "the control half heard of it once";
    // The challenge's repeat is still answered with the challenge.
    EXPECT_TRUE(reg_repeated(reg_udp({})));
    EXPECT_EQ(control().packets.back(), challenge);

    advance_clock_s(32);
    EXPECT_FALSE(reg_repeated(reg_udp(answered))) << "the transaction has ended";
    hand_wall_ms = 0;
}

// A challenged binding goes 15 s after its challenge, while the phone whose
// answers do not reach it repeats the request for the transaction's 32 s:
// every repeat gets the challenge already sent, the same nonce, until the
// transaction ends; a binding made anew for the Call-ID meanwhile changes
// nothing for the repeats of the old request.
TEST_F(registrar_test, a_challenge_outlives_its_binding_for_the_transaction) {
    reg_dispatch(reg_udp({}));
    ASSERT_EQ(control().packets.size(), 1u);
    const std::string challenge = control().packets.back();
    advance_clock_s(15);
    run_due_timers(sip_thread_queue);
    registrar_control::pump();
    ASSERT_EQ(find_reg_instance(str("reg-1@phone")), nullptr) << "the binding went";
    for (int at : {20, 30}) {
        advance_clock_s(at == 20 ? 5 : 10);
        EXPECT_TRUE(reg_repeated(reg_udp({}))) << at;
        EXPECT_EQ(control().packets.back(), challenge) << "the repeat at " << at << " s";
    }
    // Another request of the Call-ID makes a binding of its own.
    reg_dispatch(reg_udp({.cseq = 2}));
    ASSERT_NE(find_reg_instance(str("reg-1@phone")), nullptr);
    EXPECT_NE(control().packets.back(), challenge);
    EXPECT_TRUE(reg_repeated(reg_udp({})));
    EXPECT_EQ(control().packets.back(), challenge);
    advance_clock_s(2);
    const size_t sent = control().packets.size();
    EXPECT_FALSE(reg_repeated(reg_udp({}))) << "the transaction has ended";
    EXPECT_EQ(control().packets.size(), sent);
}

// A phone that repeats the request after its transaction has ended still
// gets its 200: the binding has authenticated, so the registrar passes the
// repeat on without a new challenge and answers it as it did the first.
TEST_F(registrar_test, a_late_repeat_is_answered_without_a_new_challenge) {
    reg_dispatch(reg_message({}));
    std::string auth(reg_answer(control().last_packet()).view());
    reg_dispatch(reg_message({.cseq = 2, .authorization = auth.c_str()}));
    ASSERT_EQ(control().last_packet().status, 200);
    const size_t sent = control().packets.size();

    reg_dispatch(reg_message({.cseq = 2, .authorization = auth.c_str()}));
    ASSERT_EQ(control().packets.size(), sent + 1);
    sip_message again = control().last_packet();
    EXPECT_EQ(again.status, 200);
    EXPECT_EQ(reg_text(again.call_id()), "reg-1@phone");
    EXPECT_EQ(again.cseq(), 2u);
    ASSERT_EQ(again.contact().size(), 1u);
    EXPECT_EQ(reg_text(again.contact()[0].uri().to_string()), "sip:alice@192.0.2.10:5060");
}

TEST_F(registrar_test, a_refused_account_gets_404_and_goes) {
    control().refuse = true;
    reg_dispatch(reg_message({}));
    sip_message answer = control().last_packet();
    EXPECT_EQ(answer.status, 404);
    EXPECT_EQ(reg_text(answer.get_header(str("Retry-After"), str())), "3600");
    advance_clock_s(1);
    run_due_timers(sip_thread_queue);
    registrar_control::pump();
    EXPECT_EQ(find_reg_instance(str("reg-1@phone")), nullptr);
    EXPECT_EQ(control().removed.size(), 1u);
}

TEST_F(registrar_test, error_answers_of_the_control_half_are_passed_on) {
    struct error_case {
        int32_t status;
        const char* retry_after;
    };
    for (const error_case& c : {error_case{480, "3600"}, error_case{404, "3600"}, error_case{403, ""}}) {
        SCOPED_TRACE(c.status);
        reset_registrar();
        registrar_control::install();
        control().status = c.status;
        control().networks = str("192.0.2.0/24");
        reg_dispatch(reg_message({}));
        sip_message answer = control().last_packet();
        EXPECT_EQ(answer.status, c.status);
        EXPECT_EQ(reg_text(answer.get_header(str("Retry-After"), str())), c.retry_after);
        EXPECT_EQ(seconds_until_timeout(find_reg_instance(str("reg-1@phone"))->removal_timer), 1);
    }
}

TEST_F(registrar_test, trusted_networks_admit_or_refuse_without_digest) {
    control().networks = str("198.51.100.0/24");
    reg_dispatch(reg_message({}));
    EXPECT_EQ(control().last_packet().status, 403);
    EXPECT_EQ(seconds_until_timeout(find_reg_instance(str("reg-1@phone"))->removal_timer), 15);
    reset_registrar();
    registrar_control::install();
    control().networks = str("192.0.2.0/24");
    reg_dispatch(reg_message({}));
    EXPECT_EQ(control().last_packet().status, 200);
}

// After a pass, further requests of the binding go without a challenge
// only from the source and with the Contact URI that authenticated; the
// Contact's header parameters (an un-REGISTER's ";expires=0", RFC 3261
// section 10.2.2, or another expiry) are the same binding.
TEST_F(registrar_test, a_pass_holds_only_for_the_source_and_contact_uri_that_authenticated) {
    struct pass_case {
        const char* what;
        const char* contact;
        const char* address;
        int32_t status;      // the answer: 401 challenged, 200 forwarded and granted
        const char* expiry;  // the expiry forwarded (200 only)
    };
    const pass_case cases[] = {
        {"another source", "<sip:alice@192.0.2.10:5060>", "203.0.113.5", 401, ""},
        {"another Contact URI", "<sip:mallory@192.0.2.66>", "192.0.2.10", 401, ""},
        {"another URI parameter", "<sip:alice@192.0.2.10:5060;transport=tcp>", "192.0.2.10", 401, ""},
        {"an un-REGISTER", "<sip:alice@192.0.2.10:5060>;expires=0", "192.0.2.10", 200, "0"},
        {"an un-REGISTER without brackets", "sip:alice@192.0.2.10:5060;expires=0", "192.0.2.10", 200, "0"},
        {"another expiry", "<sip:alice@192.0.2.10:5060>;expires=120", "192.0.2.10", 200, "120"},
        {"a display name and q", "\"Alice\" <sip:alice@192.0.2.10:5060>;q=0.5", "192.0.2.10", 200, "3600"},
    };
    for (const pass_case& c : cases) {
        SCOPED_TRACE(c.what);
        reset_registrar();
        registrar_control::install();
        register_with_digest({});
        ASSERT_EQ(control().last_packet().status, 200);
        ASSERT_EQ(control().requests.size(), 1u);
        std::string to_tag = ";tag=" + reg_text(control().last_packet().to().tag());
        size_t sent = control().packets.size();

        reg_dispatch(reg_message({.cseq = 9, .contact = c.contact, .to_tag = to_tag.c_str()}, transport_kind::udp,
                                 c.address, 5060));
        ASSERT_EQ(control().packets.size(), sent + 1);
        EXPECT_EQ(control().last_packet().status, c.status) << control().packets.back();
        if (c.status != 200) {
            EXPECT_EQ(control().requests.size(), 1u) << "nothing forwarded";
            continue;
        }
        ASSERT_EQ(control().requests.size(), 2u);
        EXPECT_EQ(reg_text(control().requests[1].text(msg_tag::expiry)), c.expiry);
        EXPECT_EQ(reg_text(control().requests[1].text(msg_tag::contact)), c.contact);
    }
}

TEST_F(registrar_test, nat_detection_forces_the_expiry) {
    struct nat_case {
        const char* what;
        transport_kind transport;
        const char* via;  // replaces the one Via
        const char* contact;
        const char* via_count;
        const char* expiry;
    };
    const nat_case cases[] = {
        {"TCP, one Via: nat_tcp2", transport_kind::tcp, "SIP/2.0/TCP 192.0.2.10:5060;branch=z9hG4bK-1",
         "<sip:alice@192.0.2.10>;expires=3600", "true", "60"},
        {"TCP, expiry 0 stays", transport_kind::tcp, "SIP/2.0/TCP 192.0.2.10:5060;branch=z9hG4bK-1",
         "<sip:alice@192.0.2.10>;expires=0", "true", "0"},
        {"UDP, rport differs from sent-by", transport_kind::udp,
         "SIP/2.0/UDP 10.0.0.5:5060;branch=z9hG4bK-1;rport=40001", "<sip:alice@10.0.0.5>", "true", "30"},
        {"UDP, rport equals sent-by", transport_kind::udp, "SIP/2.0/UDP 10.0.0.5:5060;branch=z9hG4bK-1;rport=5060",
         "<sip:alice@10.0.0.5>", "true", "3600"},
        {"UDP, received", transport_kind::udp, "SIP/2.0/UDP 10.0.0.5;branch=z9hG4bK-1;received=192.0.2.10",
         "<sip:alice@10.0.0.5>", "true", "30"},
        {"two Vias counted", transport_kind::udp,
         "SIP/2.0/UDP 10.0.0.5:5060;branch=z9hG4bK-1;rport=40001\r\nVia: SIP/2.0/UDP 10.0.0.6;branch=z9hG4bK-2",
         "<sip:alice@10.0.0.5>", "true", "3600"},
        {"two Vias not counted", transport_kind::udp,
         "SIP/2.0/UDP 10.0.0.5:5060;branch=z9hG4bK-1;rport=40001\r\nVia: SIP/2.0/UDP 10.0.0.6;branch=z9hG4bK-2",
         "<sip:alice@10.0.0.5>", "false", "30"},
    };
    for (const nat_case& c : cases) {
        SCOPED_TRACE(c.what);
        reset_registrar();
        registrar_control::install();
        control().networks = str("192.0.2.0/24");
        set_server_setting("register_via_count", c.via_count);
        std::string text(reg_request_text({.contact = c.contact}).view());
        size_t via = text.find("Via: ") + 5;
        text.replace(via, text.find("\r\n", via) - via, c.via);
        sip_message m = sip_message::parse_text(str(text.c_str()));
        m.transport = c.transport;
        m.source = ip_adr::from_bytes(parse_ip_address(str("192.0.2.10")), 5060);
        m.connection = str("tcp:9");
        reg_dispatch(m);
        ASSERT_EQ(control().requests.size(), 1u);
        EXPECT_EQ(reg_text(control().requests[0].text(msg_tag::expiry)), c.expiry);
    }
}

TEST_F(registrar_test, answer_headers_for_path_eventlist_and_unregistration) {
    control().networks = str("192.0.2.0/24");
    reg_dispatch(reg_message({.extra = "Supported: timer, Path\r\nPath: <sip:edge.example;lr>\r\n"}));
    sip_message ok = control().last_packet();
    EXPECT_EQ(reg_text(ok.get_header(str("Supported"), str("k"))), "path");
    EXPECT_EQ(reg_text(control().requests[0].text(msg_tag::contact)),
              "<sip:edge.example;lr>,<sip:alice@192.0.2.10:5060>");

    reg_dispatch(reg_message({.method = "SUBSCRIBE",
                              .call_id = "sub-1@phone",
                              .extra = "Event: Dialog\r\nSupported: eventlist\r\nExpires: 600\r\n"}));
    sip_message sub = control().last_packet();
    EXPECT_EQ(sub.status, 200);
    EXPECT_EQ(reg_text(sub.get_header(str("Require"), str())), "eventlist");
    ASSERT_EQ(sub.contact().size(), 1u);
    EXPECT_EQ(reg_text(sub.contact()[0].uri().to_string()), "sip:{x-pre-adr}:{x-pre-port};transport={x-pre-trans}");
    EXPECT_GE(sub.expires().to_int(), 598);
    EXPECT_EQ(reg_text(find_reg_instance(str("sub-1@phone"))->event), "dialog");

    // Granted 0: no Contact, no Expires, removal at the next timer run.
    reg_dispatch(reg_message({.cseq = 2, .contact = "<sip:alice@192.0.2.10:5060>;expires=0"}));
    sip_message gone = control().last_packet();
    EXPECT_EQ(gone.status, 200);
    EXPECT_TRUE(gone.contact().empty());
    run_due_timers(sip_thread_queue);
    registrar_control::pump();
    EXPECT_EQ(find_reg_instance(str("reg-1@phone")), nullptr);
}

TEST_F(registrar_test, a_route_set_above_the_cap_is_refused) {
    std::string paths;
    for (int i = 0; i <= static_cast<int>(registrar_route_limit); ++i)
        paths += "Path: <sip:hop" + std::to_string(i) + ".example;lr>\r\n";
    reg_dispatch(reg_message({.extra = paths.c_str()}));
    EXPECT_EQ(control().last_packet().status, 500);
    EXPECT_TRUE(control().queries.empty());
}

// A binding that was only challenged is no registration: a request from
// its source names none until the REGISTER is answered 200.
TEST_F(registrar_test, a_challenged_binding_is_no_registration_of_its_source) {
    reg_dispatch(reg_message({}));
    ASSERT_EQ(control().last_packet().status, 401);
    const sip_message invite = reg_message({.method = "INVITE"});
    EXPECT_EQ(reg_text(find_registration_of_request(invite)), "");
    EXPECT_FALSE(reg_answered_on(str("udp:192.0.2.10:5060")));
    std::string answer(reg_answer(control().last_packet()).view());
    reg_dispatch(reg_message({.cseq = 2, .authorization = answer.c_str()}));
    ASSERT_EQ(control().last_packet().status, 200);
    EXPECT_EQ(reg_text(find_registration_of_request(invite)), "reg-1@phone");
    EXPECT_TRUE(reg_answered_on(str("udp:192.0.2.10:5060")));
}

TEST_F(registrar_test, removal_and_the_registration_of_a_request) {
    log_capture log(log_category::sip, 5);
    remove_registration(str("wrtc-17"));
    remove_registration(str("nobody@phone"));
    EXPECT_EQ(log.text(), "Cannot find registration nobody@phone\n");

    control().networks = str("192.0.2.0/24");
    reg_dispatch(reg_message({}));
    sip_message invite = reg_message({.method = "INVITE"});
    EXPECT_EQ(reg_text(find_registration_of_request(invite)), "reg-1@phone");
    // A second binding of the user from the same source (another contact:
    // the same contact would replace the first).
    reg_dispatch(reg_message({.call_id = "reg-2@phone", .contact = "<sip:alice@192.0.2.10:5062>"}));
    EXPECT_EQ(reg_text(find_registration_of_request(invite)), "reg-2@phone");
    EXPECT_NE(log.text().find("Cannot determine from what registration the request was sent"), std::string::npos);
    sip_message other = reg_message({.method = "INVITE"}, transport_kind::udp, "192.0.2.10", 5070);
    EXPECT_EQ(reg_text(find_registration_of_request(other)), "");
}

// RFC 3261 section 10.3 step 7: a REGISTER with another Call-ID for a bound
// contact updates that binding; the older Call-ID's binding goes at once
// (reported to the control half, whose row has moved on) instead of at its
// expiry.  Another contact, a contact with an instance id, and a binding
// still waiting for its answer are left alone.
TEST_F(registrar_test, a_new_call_id_for_a_bound_contact_replaces_the_older_binding) {
    auto live = [](const char* call_id) { return find_reg_instance(str(call_id)) != nullptr; };
    register_with_digest({});
    ASSERT_EQ(control().last_packet().status, 200);
    register_with_digest({.call_id = "reg-2@phone"});
    ASSERT_EQ(control().last_packet().status, 200);
    registrar_control::pump();
    EXPECT_FALSE(live("reg-1@phone"));
    EXPECT_TRUE(live("reg-2@phone"));
    ASSERT_EQ(control().removed.size(), 1u);
    EXPECT_EQ(reg_text(control().removed[0]), "reg-1@phone");
    EXPECT_EQ(reg_call_ids_on(str("udp:192.0.2.10:5060")).size(), 1u);

    register_with_digest({.call_id = "reg-3@phone", .contact = "<sip:alice@192.0.2.10:5062>"});
    const char* with_instance = "<sip:alice@192.0.2.10:5062>;+sip.instance=\"<urn:uuid:00000000-0000-1000-8000-1>\"";
    register_with_digest({.call_id = "reg-4@phone", .contact = with_instance});
    register_with_digest({.call_id = "reg-5@phone", .contact = with_instance});
    registrar_control::pump();
    for (const char* call_id : {"reg-2@phone", "reg-3@phone", "reg-4@phone", "reg-5@phone"})
        EXPECT_TRUE(live(call_id)) << call_id;
    EXPECT_EQ(control().removed.size(), 1u);

    // An older binding still waiting for the control half's answer (a
    // change: no To tag) stays.
    register_with_digest({.call_id = "reg-6@phone", .contact = "<sip:alice@192.0.2.10:5064>"});
    control().auto_answer = false;
    reg_dispatch(reg_message({.call_id = "reg-6@phone", .cseq = 5, .contact = "<sip:alice@192.0.2.10:5064>"}));
    control().auto_answer = true;
    ASSERT_FALSE(find_reg_instance(str("reg-6@phone"))->waiting_for_answer.empty());
    register_with_digest({.call_id = "reg-7@phone", .contact = "<sip:alice@192.0.2.10:5064>"});
    registrar_control::pump();
    EXPECT_TRUE(live("reg-6@phone"));
    EXPECT_TRUE(live("reg-7@phone"));
    // Until its own removal: the later binding still holds the contact.
    remove_registration(str("reg-6@phone"));
    register_with_digest({.call_id = "reg-8@phone", .contact = "<sip:alice@192.0.2.10:5064>"});
    registrar_control::pump();
    EXPECT_FALSE(live("reg-7@phone"));
    EXPECT_TRUE(live("reg-8@phone"));
}

TEST_F(registrar_test, commands_for_unknown_bindings_are_logged_and_create_nothing) {
    log_capture log(log_category::sip, 4);
    set_log_level(log_category::soap, str("7"));
    post_register_policy(true, 1, str("ghost"), str(), str("r"), {}, false);
    post_register_response(str("ghost"), 1, 200, str("OK"), 60);
    post_set_password(str("ghost"), {});
    registrar_control::pump();
    EXPECT_EQ(log.text(), "SetRegisterPolicy: Call-ID not found\nRegisterResponse: Can't find Call-ID ghost\n");
    EXPECT_TRUE(reg_instances().empty());

    // An answer without status is a 200; one for a CSeq never forwarded is logged.
    control().auto_answer = false;
    control().networks = str("192.0.2.0/24");
    reg_dispatch(reg_message({.cseq = 5}));
    soap_register_response(msg_item(msg_tag::port, str("reg-1@phone")) + msg_item_uint(msg_tag::cseq, 5) +
                           msg_item_int(msg_tag::expiry, 60));
    registrar_control::pump();
    EXPECT_EQ(control().last_packet().status, 200);
    post_register_response(str("reg-1@phone"), 5, 200, str("OK"), 60);
    registrar_control::pump();
    EXPECT_NE(log.text().find("RegisterResponse 5 not found"), std::string::npos);
}

TEST(credential_pairs, users_and_passwords_pair_in_order) {
    struct pair_case {
        std::vector<const char*> users, passwords;
        size_t pairs;
    };
    const pair_case cases[] = {
        {{}, {}, 0}, {{"a"}, {"1"}, 1}, {{"a", "b", "c"}, {"1", "2"}, 2}, {{"a"}, {"1", "2"}, 1}};
    for (const pair_case& c : cases) {
        msg_writer w;
        for (const char* u : c.users) w.text(msg_tag::user_name, u);
        for (const char* p : c.passwords) w.text(msg_tag::password, p);
        std::vector<str_pair> pairs{{str("old"), str("x")}};
        make_credential_pairs(msg_fields(w.take()), pairs);
        ASSERT_EQ(pairs.size(), c.pairs);
        for (size_t i = 0; i < c.pairs; ++i) {
            EXPECT_EQ(reg_text(pairs[i].name), c.users[i]);
            EXPECT_EQ(reg_text(pairs[i].value), c.passwords[i]);
        }
    }
}

TEST(sip_filter_command, a_domain_filter_is_set_replaced_and_removed) {
    auto command = [](int32_t domain, const char* text) {
        soap_sip_filter(msg_item_int(msg_tag::filter_domain, domain) + msg_item(msg_tag::value, str(text)));
    };
    command(5, "regs=true other=true");
    ASSERT_EQ(srv_sip_log_filters().count(5), 1u);
    EXPECT_TRUE(srv_sip_log_filters()[5].regs);
    command(5, "dialog=true");
    EXPECT_FALSE(srv_sip_log_filters()[5].regs) << "replaced, not merged";
    EXPECT_TRUE(srv_sip_log_filters()[5].dialog);
    command(5, "");
    EXPECT_EQ(srv_sip_log_filters().count(5), 0u);
}

// The source index against a plain model: random filing and unfiling over a
// few sources with many Call-IDs each (a proxy in front of many phones), and
// each source's Call-IDs read back in order, none twice.
TEST(reg_source_index, files_and_unfiles_like_a_set_of_pairs) {
    reset_registrar();
    std::set<std::pair<std::string, std::string>> model;
    const char* keys[] = {"udp:192.0.2.1:5060", "udp:192.0.2.1:5061", "tcp:192.0.2.1:5060", "udp:[2001:db8::1]:5060"};
    uint32_t seed = 12345;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 8) % 1000u; };
    for (int step = 0; step < 4000; ++step) {
        std::string key = keys[next() % 4];
        std::string call_id = "c" + std::to_string(next() % 300) + "@phone";
        if (next() % 3 == 0) {
            unfile_reg_source(str(key.c_str()), str(call_id.c_str()));
            model.erase({key, call_id});
        } else {
            file_reg_source(str(key.c_str()), str(call_id.c_str()));
            model.insert({key, call_id});
        }
    }
    EXPECT_EQ(reg_source_index().size(), model.size());
    for (const char* key : keys) {
        std::vector<std::string> expected, got;
        for (const auto& [k, call_id] : model)
            if (k == key) expected.push_back(call_id);
        for (const str& call_id : reg_call_ids_on(str(key))) got.emplace_back(call_id.view());
        EXPECT_EQ(got, expected) << key;
    }
    EXPECT_TRUE(reg_call_ids_on(str("udp:192.0.2.1")).empty());
    reset_registrar();
}
