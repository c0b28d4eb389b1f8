// Requests entering a call port: duplicates and loops, the hold while the
// control half authorises the caller (at most ten held), the new-call
// report with its called party, privacy and auto-answer marks, the opening
// offer refused before it is reported, the queue before the control half
// takes the dialog up, and the CANCEL that does not wait in it.
#include <gtest/gtest.h>

#include <algorithm>

#include "channel/item_tags.h"
#include "channel/message.h"
#include "dialog_port_fixture.h"
#include "sip/digest_auth.h"
#include "sip/registrar.h"
#include "tests/hand_clock.h"
#include "tests/log_capture.h"

using namespace dialog_test;

namespace {

struct dialog_inbound : port_fixture {
    void SetUp() override {
        port_fixture::SetUp();
        port->is_incoming = true;
        port->local_party = name_addr(str("<sip:alice@pbx.test>;tag=ourtag"));
        port->remote_party = name_addr(str("<sip:bob@far.test>;tag=b1"));
    }
    // A request as it comes from the SIP stack; `trusted` as after the
    // stack's or the port's checks (no challenge is made).
    static sip_message request(const char* method, int cseq, const std::string& extra = "",
                               const char* cseq_method = nullptr, bool trusted = true) {
        sip_message m =
            parse(std::string(method) + " sip:alice@pbx.test SIP/2.0\nVia: SIP/2.0/UDP 10.0.0.9;branch=z9hG4bK" +
                  std::to_string(cseq) + method +
                  "\nFrom: \"Bob\" <sip:bob@far.test>;tag=b1\n"
                  "To: <sip:alice@pbx.test>\nCall-ID: dlg-1@test\nCSeq: " +
                  std::to_string(cseq) + " " + (cseq_method ? cseq_method : method) +
                  "\nContact: <sip:bob@10.0.0.9>\n" + extra + "\n");
        m.authenticated = trusted;
        return m;
    }
    // The messages of a type posted since the last call, as their fields.
    std::vector<msg_fields> reports(int type) {
        std::vector<msg_fields> out;
        for (const auto& [t, payload] : take_reports())
            if (t == type) out.emplace_back(str(payload.c_str(), static_cast<int>(payload.size())));
        return out;
    }
    std::vector<int32_t> statuses() const {
        std::vector<int32_t> out;
        for (const sip_message& m : sent()) out.push_back(m.status);
        return out;
    }
};

}  // namespace

// A retransmitted INVITE is processed once: one authorise message, one 100,
// the copy gets nothing.
TEST_F(dialog_inbound, retransmitted_invite_processed_once) {
    for (int i = 0; i < 3; ++i) {
        sip_message invite = request("INVITE", 1);
        port->trying_sent = false;  // the stack clears it before each request
        port->process_invite(invite, false);
    }
    EXPECT_EQ(statuses(), (std::vector<int32_t>{100}));
    EXPECT_EQ(reports(31).size(), 1u);
    EXPECT_EQ(port->held_invites.size(), 1u);
}

// A CANCEL while the caller awaits authorisation is held like the INVITE
// and answered 100; the eleventh held request empties the list.
TEST_F(dialog_inbound, held_requests_bounded) {
    sip_message invite = request("INVITE", 1);
    port->process_invite(invite, false);
    sip_message cancel = request("CANCEL", 1);
    port->trying_sent = false;
    port->process_invite(cancel, false);
    EXPECT_EQ(port->held_invites.size(), 2u);
    EXPECT_EQ(statuses(), (std::vector<int32_t>{100, 100}));
    log_capture log(log_category::sip, 4);
    for (int cseq = 2; cseq <= 10; ++cseq) {
        sip_message info = request("INFO", cseq);
        port->trying_sent = false;
        port->process_invite(info, false);
    }
    EXPECT_TRUE(port->held_invites.empty());
    EXPECT_NE(log.text().find("Security has 11 pending packets"), std::string::npos);
}

// An ACK with another CSeq than the stored INVITE is ignored and leaves it;
// the matching one empties it.
TEST_F(dialog_inbound, ack_matches_stored_invite) {
    port->caller_authorised = true;
    sip_message invite = request("INVITE", 4);
    port->process_invite(invite, false);
    sip_message stray = request("ACK", 3);
    port->process_invite(stray, false);
    EXPECT_FALSE(port->invite_received->method.empty());
    sip_message ack = request("ACK", 4);
    port->process_invite(ack, false);
    EXPECT_TRUE(port->invite_received->method.empty());
}

// A request equal to our own last INVITE (CSeq, method, From tag) is a loop.
TEST_F(dialog_inbound, looped_request_gets_482) {
    port->caller_authorised = true;
    port->invite_sent = request("INVITE", 9);
    sip_message looped = request("INVITE", 9);
    port->process_invite(looped, false);
    EXPECT_EQ(statuses(), (std::vector<int32_t>{482}));
}

// The new-call report: called party from P-Called-Party-ID (URI only) or the
// Request-URI; the privacy mark from Privacy "id", the auto-answer mark from
// Alert-Info, Call-Info and Answer-Mode; a second INVITE before the dialog is
// taken up is queued without a second report.
TEST_F(dialog_inbound, new_call_report_marks) {
    struct mark_case {
        const char* headers;
        const char* called;
        bool privacy;
        bool auto_answer;
    };
    const mark_case cases[] = {
        {"", "sip:alice@pbx.test", false, false},
        {"P-Called-Party-ID: \"Desk\" <sip:200@pbx.test>\n", "sip:200@pbx.test", false, false},
        {"Privacy: id\n", "sip:alice@pbx.test", true, false},
        {"Privacy: header;id\n", "sip:alice@pbx.test", false, false},
        {"Privacy: none  id;critical\n", "sip:alice@pbx.test", true, false},
        {"Alert-Info: <http://x>;info=alert-autoanswer\n", "sip:alice@pbx.test", false, false},
        {"Alert-Info: <http://x>;info=Alert-Autoanswer;delay=0\n", "sip:alice@pbx.test", false, true},
        {"Alert-Info: <http://a>, <http://b>;answer-after=0\n", "sip:alice@pbx.test", false, true},
        {"Alert-Info: <http://a>;answer-after=x0\n", "sip:alice@pbx.test", false, false},
        {"Call-Info: <sip:x>;answer-after=0\n", "sip:alice@pbx.test", false, true},
        {"Call-Info: <sip:x>;auto-answer=1\n", "sip:alice@pbx.test", false, false},
        {"Answer-Mode: Auto;require\n", "sip:alice@pbx.test", false, true},
        {"Answer-Mode: Manual\n", "sip:alice@pbx.test", false, false},
    };
    for (const mark_case& c : cases) {
        port->caller_authorised = true;
        port->call_reported = false;
        port->invite_received.clear();
        port->queued_requests.clear();
        sip_message invite = request("INVITE", 1, c.headers);
        port->process_invite(invite, false);
        std::vector<msg_fields> posted = reports(32);
        ASSERT_EQ(posted.size(), 1u) << c.headers;
        EXPECT_EQ(text(posted[0].text(msg_tag::called)), c.called) << c.headers;
        EXPECT_EQ(posted[0].flag(msg_tag::privacy), c.privacy) << c.headers;
        EXPECT_EQ(posted[0].flag(msg_tag::auto_answer), c.auto_answer) << c.headers;
        EXPECT_EQ(text(posted[0].text(msg_tag::from)), "\"Bob\" <sip:bob@far.test>") << c.headers;
    }
    sip_message second = request("INVITE", 2);
    port->process_invite(second, false);
    EXPECT_TRUE(reports(32).empty());
    EXPECT_EQ(port->queued_requests.size(), 2u);
}

// Once the control half answers with a state, the queued INVITE is
// replayed and answered; a method without handler gets 501.
TEST_F(dialog_inbound, queued_requests_replayed_on_state) {
    port->caller_authorised = true;
    sip_message invite = request("INVITE", 1);
    port->process_invite(invite, false);
    sent().clear();
    port->claimed = true;
    port->set_state_code(486, str("Busy Here"));
    EXPECT_TRUE(port->queued_requests.empty());
    bool busy = false;
    for (const sip_message& m : sent()) busy = busy || m.status == 486;
    EXPECT_TRUE(busy);
    sip_message publish = request("PUBLISH", 5);
    sent().clear();
    port->process_invite(publish, false);
    EXPECT_EQ(statuses(), (std::vector<int32_t>{501}));
}

// The caller's CANCEL does not wait for the control half to take the
// dialog up (a group ringing its agents without ringback never does before
// an answer): 200 to the CANCEL and 487 to the parked INVITE at once, the
// hang-up reported, nothing left to replay; a CANCEL of another CSeq is
// still ignored, and the control half's late state answers nothing more.
TEST_F(dialog_inbound, cancel_before_the_dialog_is_taken_up) {
    port->caller_authorised = true;
    sip_message invite = request("INVITE", 2);
    port->process_invite(invite, false);
    sip_message stray = request("CANCEL", 1);
    port->trying_sent = false;
    port->process_invite(stray, false);
    EXPECT_EQ(statuses(), (std::vector<int32_t>{100}));
    take_reports();
    sent().clear();
    sip_message cancel = request("CANCEL", 2);
    port->trying_sent = false;
    port->process_invite(cancel, false);
    ASSERT_EQ(statuses(), (std::vector<int32_t>{200, 487}));
    EXPECT_EQ(text(sent()[0].cseq_method()), "CANCEL");
    EXPECT_EQ(text(sent()[1].cseq_method()), "INVITE");
    EXPECT_EQ(sent()[1].cseq(), 2u);
    EXPECT_EQ(header(sent()[1], "Via"), header(invite, "Via"));
    std::vector<msg_fields> hangups = reports(18);
    ASSERT_EQ(hangups.size(), 1u);
    EXPECT_EQ(text(hangups[0].text(msg_tag::reason_word)), "cancel");
    EXPECT_TRUE(port->queued_requests.empty());
    sent().clear();
    port->claimed = true;
    port->set_state_code(180, str("Ringing"));
    EXPECT_TRUE(statuses().empty());
}

// An opening offer of SRTP only over UDP, whose key the port may not take,
// can carry no audio: 488 with the reason in a Warning (RFC 3264, section
// 6; RFC 3261, section 20.43) before the control half hears of the call,
// and the port is left for the ACK to free.  With a plain RTP stream
// beside it, or RTP/AVP with a key (SRTP as best effort), the call is
// reported as before.
TEST_F(dialog_inbound, srtp_only_offer_refused_before_the_call_is_reported) {
    const std::string key = "a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:MTIzNDU2Nzg5QUJDREUwMTIzNDU2Nzg5QUJDREVG\n";
    struct offer_case {
        const char* what;
        std::string media;
        bool refused;
    };
    const offer_case cases[] = {
        {"RTP/SAVP only", "m=audio 4000 RTP/SAVP 0\n" + key, true},
        {"RTP/SAVP beside RTP/AVP", "m=audio 4000 RTP/SAVP 0\n" + key + "m=audio 4002 RTP/AVP 0\n", false},
        {"RTP/AVP with a key", "m=audio 4000 RTP/AVP 0\n" + key, false},
    };
    int cseq = 0;
    for (const offer_case& c : cases) {
        SCOPED_TRACE(c.what);
        // A port prepared anew; the INVITE's own CSeq, so that it is no
        // repeat of the last case's.
        port->prepare_dialog(str("dlg-1@test"));
        port->is_incoming = true;
        port->caller_authorised = true;
        port->local_party = name_addr(str("<sip:alice@pbx.test>;tag=ourtag"));
        sent().clear();
        take_reports();
        const std::string body = "v=0\no=- 1 1 IN IP4 10.0.0.9\ns=-\nc=IN IP4 10.0.0.9\nt=0 0\n" + c.media;
        const size_t wire_length = body.size() + static_cast<size_t>(std::count(body.begin(), body.end(), '\n'));
        sip_message invite = request("INVITE", ++cseq,
                                     "Content-Type: application/sdp\nContent-Length: " + std::to_string(wire_length) +
                                         "\n\n" + body.substr(0, body.size() - 1));
        port->process_invite(invite, false);
        if (c.refused) {
            ASSERT_EQ(statuses(), (std::vector<int32_t>{488}));
            EXPECT_EQ(text(sent()[0].reason), "Not Acceptable Here");
            EXPECT_EQ(header(sent()[0], "Warning"),
                      "302 pbx.test \"RTP/SAVP refused: its key came over a transport that is not encrypted\"");
            EXPECT_TRUE(reports(32).empty()) << "the control half never hears of the call";
            EXPECT_EQ(port->call_state, 488) << "the ACK of the refusal frees the port";
        } else {
            EXPECT_EQ(statuses(), (std::vector<int32_t>{100}));
            EXPECT_EQ(reports(32).size(), 1u);
        }
    }
}

// Before the control half takes the dialog up, at most ten requests wait;
// a further one is dropped unanswered with a log line, and the INVITE and
// the first ones stay for the replay.
TEST_F(dialog_inbound, queued_requests_bounded) {
    port->caller_authorised = true;
    sip_message invite = request("INVITE", 1);
    port->process_invite(invite, false);
    log_capture log(log_category::sip, 4);
    for (int cseq = 2; cseq <= 30; ++cseq) {
        sip_message info = request("INFO", cseq);
        port->trying_sent = false;
        port->process_invite(info, false);
    }
    ASSERT_EQ(port->queued_requests.size(), 10u);
    EXPECT_EQ(text(port->queued_requests.front().method), "INVITE");
    EXPECT_EQ(port->queued_requests.back().cseq(), 10u);
    EXPECT_NE(log.text().find("Port " + std::to_string(index) +
                              ": 10 requests wait for the call to be taken up, INFO dropped"),
              std::string::npos)
        << log.text();
    EXPECT_EQ(statuses().size(), 10u) << "one 100 for each queued request, none for a dropped one";
}

// The new-call report names the registrar's registered binding that the
// INVITE came from: the same transport and source, and the From user of the
// binding.
TEST_F(dialog_inbound, new_call_report_names_the_senders_registration) {
    reg_instance& b = reg_instance_for(str("reg-bob"));
    b.from = name_addr(str("<sip:bob@far.test>;tag=r1"));
    b.transport = transport_kind::udp;
    b.source_address = ip_adr::from_bytes(str("\x0a\x00\x00\x09", 4), 5060);
    b.answered = true;
    file_reg_source(reg_source_key(b.transport, b.source_address), str("reg-bob"));
    struct sender_case {
        const char* what;
        transport_kind transport;
        int32_t port;
        const char* registration;
    };
    for (const sender_case& c : {sender_case{"the binding's source", transport_kind::udp, 5060, "reg-bob"},
                                 sender_case{"another port", transport_kind::udp, 5070, ""},
                                 sender_case{"another transport", transport_kind::tcp, 5060, ""}}) {
        SCOPED_TRACE(c.what);
        port->caller_authorised = true;
        port->call_reported = false;
        port->invite_received.clear();
        port->queued_requests.clear();
        sip_message invite = request("INVITE", 1);
        invite.transport = c.transport;
        invite.source = ip_adr::from_bytes(str("\x0a\x00\x00\x09", 4), c.port);
        port->process_invite(invite, false);
        std::vector<msg_fields> posted = reports(32);
        ASSERT_EQ(posted.size(), 1u);
        EXPECT_EQ(text(posted[0].text(msg_tag::registration)), c.registration);
    }
}

// The SIP packets handed to the control half (message 58) since the last
// call: the digest gate answers through the SIP stack itself.
std::vector<std::string> packets_out() {
    std::vector<std::string> out;
    for (const auto& [type, payload] : take_reports())
        if (type == 58) out.push_back(payload);
    return out;
}

// A challenge value from a 401 packet's text.
std::string challenge_of(const std::string& packet) {
    size_t at = packet.find("WWW-Authenticate: ");
    if (at == std::string::npos) return std::string();
    at += 18;
    return packet.substr(at, packet.find('\r', at) - at);
}

// The port's digest gate: an untrusted INVITE is challenged in the port's
// realm and the port takes a new local tag; a wrong password gets 401 with
// "Warning: 399 <realm> Password does not match" and no new challenge; the
// right one passes; 10 s without a passing request free the port.
TEST_F(dialog_inbound, challenge_wrong_password_and_silence) {
    use_hand_clock();
    port->caller_authorised = true;
    port->inbound_realm = str("pbx.test");
    port->inbound_credentials = {{str("100"), str("secret")}};
    str first_tag = port->local_party.tag();
    sip_message invite = request("INVITE", 1, "", nullptr, false);
    port->process_invite(invite, false);
    std::vector<std::string> out = packets_out();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_NE(out[0].find("SIP/2.0 401 Authentication Required"), std::string::npos) << out[0];
    std::string challenge = challenge_of(out[0]);
    EXPECT_NE(challenge.find("realm=\"pbx.test\""), std::string::npos) << out[0];
    EXPECT_TRUE(port->challenge_timer.is_armed());
    EXPECT_NE(port->local_party.tag(), first_tag);
    EXPECT_EQ(port->local_party.tag().length(), 10);

    digest_state unused;
    str value = answer_challenge_header(str("Authorization"), {str(challenge.c_str())}, str("pbx.test"), str("INVITE"),
                                        str("sip:alice@pbx.test"), str("100"), str("guess"), unused);
    sip_message wrong = request("INVITE", 2, "Authorization: " + text(value) + "\n", nullptr, false);
    port->trying_sent = false;
    port->process_invite(wrong, false);
    out = packets_out();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_NE(out[0].find("Warning: 399 pbx.test Password does not match"), std::string::npos) << out[0];
    EXPECT_EQ(out[0].find("WWW-Authenticate"), std::string::npos) << out[0];

    // Silence: the port is released 10 s after the last challenge.
    advance_clock_s(9);
    run_due_timers(sip_thread_queue);
    EXPECT_FALSE(port->is_free());
    advance_clock_s(1);
    run_due_timers(sip_thread_queue);
    EXPECT_TRUE(port->is_free());
}

TEST_F(dialog_inbound, challenge_passed_with_right_password) {
    port->caller_authorised = true;
    port->inbound_realm = str("pbx.test");
    port->inbound_credentials = {{str("100"), str("secret")}};
    sip_message invite = request("INVITE", 1, "", nullptr, false);
    port->process_invite(invite, false);
    std::vector<std::string> out = packets_out();
    ASSERT_EQ(out.size(), 1u);
    digest_state unused;
    str value = answer_challenge_header(str("Authorization"), {str(challenge_of(out[0]).c_str())}, str("pbx.test"),
                                        str("INVITE"), str("sip:alice@pbx.test"), str("100"), str("secret"), unused);
    sip_message again = request("INVITE", 2, "Authorization: " + text(value) + "\n", nullptr, false);
    sent().clear();
    port->trying_sent = false;
    port->process_invite(again, false);
    EXPECT_EQ(statuses(), (std::vector<int32_t>{100}));
    EXPECT_FALSE(port->challenge_timer.is_armed());
    bool reported = false;
    for (const auto& [type, payload] : take_reports()) reported = reported || type == 32;
    EXPECT_TRUE(reported);
}

// What does not read as a request (a status line with a tab or another
// version, a request without a Call-ID or with an empty method) gets no
// answer and changes nothing: there is nothing to address an answer to.
TEST_F(dialog_inbound, malformed_requests_get_no_answer) {
    const char* const cases[] = {
        "SIP/2.0\t200 OK\nVia: SIP/2.0/UDP 10.0.0.9;branch=z9hG4bK1\nFrom: <sip:bob@far.test>;tag=b1\n"
        "To: <sip:alice@pbx.test>\nCSeq: 1 INVITE\n\n",
        "SIP/3.0 200 OK\nCall-ID: dlg-1@test\nCSeq: 1 INVITE\n\n",
        "INVITE sip:alice@pbx.test SIP/2.0\nVia: SIP/2.0/UDP 10.0.0.9;branch=z9hG4bK2\n"
        "From: <sip:bob@far.test>;tag=b1\nTo: <sip:alice@pbx.test>\nCSeq: 1 INVITE\n\n",
        " sip:alice@pbx.test SIP/2.0\nCall-ID: dlg-1@test\nCSeq: 1 INVITE\n\n",
    };
    for (const char* text : cases) {
        // The parser may read the broken status line as a request or as a
        // malformed response: the port answers neither.
        sip_message m = parse(text);
        port->trying_sent = false;
        port->process_invite(m, false);
        EXPECT_TRUE(sent().empty()) << text;
        EXPECT_TRUE(take_reports().empty()) << text;
        EXPECT_TRUE(port->invite_received->method.empty()) << text;
        EXPECT_TRUE(port->request_received->method.empty()) << text;
    }
}
