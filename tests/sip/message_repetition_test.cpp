// Client transactions on receipt and on the hand clock: retransmission
// stops at the first response, provisional answers below 180 are absorbed,
// a repeated request gets the response already sent, the ACK of a failed
// INVITE goes out and out again, a challenge is answered once, and an
// unanswered request is sent on the RFC 3261 schedule and ends with a local
// 408 at 32 s.  Packets are sent through `send_packet` and read back as
// message 58.
#include "sip/message_repetition.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../hand_clock.h"
#include "../log_capture.h"
#include "channel/ctrl_messages.h"
#include "channel/message.h"
#include "channel/queues.h"
#include "channel/srv_commands.h"
#include "core/clock.h"
#include "core/named_mutex.h"
#include "net/dns_resolver.h"
#include "sip/inbound_processing.h"
#include "sip/local_cseq.h"
#include "sip/send_packet.h"
#include "system/registry.h"
#include "test_util.h"

namespace {

std::string mr_text(const str& s) { return std::string(s.view()); }

// Each message 58: the clock in ms since the test began and the printed
// packet with its placeholders.
struct mr_post {
    int64_t at_ms;
    std::string start_line;
    std::string packet;
};
std::vector<mr_post>& mr_posts() {
    static std::vector<mr_post> p;
    return p;
}
uint64_t& mr_start() {
    static uint64_t t = 0;
    return t;
}
void mr_record(const str& payload) {
    msg_fields f(payload);
    msg_fields items(f.text(73));
    std::string packet;
    // The printed items are header lines; enough of them to read back.
    for (int i = 0; i < items.size(); ++i)
        if (items.tag_at(i) == 54 || items.tag_at(i) == 61 || items.tag_at(i) == 59)
            packet += mr_text(items.payload_at(i));
    mr_posts().push_back({static_cast<int64_t>((clock_ns() - mr_start()) / 1000000), mr_text(items.text(54)), packet});
}

std::vector<std::string>& mr_port_responses() {
    static std::vector<std::string> r;
    return r;
}

std::string mr_header(const std::string& packet, const char* name) {
    size_t at = packet.find(name);
    return at == std::string::npos ? std::string() : packet.substr(at, packet.find('\r', at) - at);
}

// The response of the peer to what this side sent: the packet read back,
// Via and all, with the status line in front.
sip_message mr_answer(const mr_post& sent, int status, const char* reason, const char* to_tag = "peer",
                      const char* extra = "") {
    std::string text = std::string("SIP/2.0 ") + std::to_string(status) + " " + reason + "\r\n" +
                       mr_header(sent.packet, "Via: ") + "\r\n" + mr_header(sent.packet, "From: ") + "\r\n" +
                       mr_header(sent.packet, "To: ") + ";tag=" + to_tag + "\r\n" +
                       mr_header(sent.packet, "Call-ID: ") + "\r\n" + mr_header(sent.packet, "CSeq: ") + "\r\n" +
                       extra + "Content-Length: 0\r\n\r\n";
    return sip_message::parse_text(str(text.c_str()));
}

sip_message mr_request(const char* method, const char* call_id) {
    sip_message m = sip_message::request(str(method), name_addr(str("<sip:100@example.com>;tag=mine")),
                                         name_addr(str("<sip:200@example.com>")), str(call_id), str());
    m.request_uri.assign(str("sip:200@192.0.2.5"));
    m.port_index = 5;
    return m;
}

class message_repetition_test : public testing::Test {
protected:
    void SetUp() override {
        init_settings();
        use_hand_clock();
        mr_start() = clock_ns();
        mr_posts().clear();
        mr_port_responses().clear();
        server_dns_resolver.reset();
        sip_send_services_to_install() = sip_send_services{};
        sip_send_services_to_install().port_for_call = [](int32_t index, const str&, bool, int32_t&, int32_t&) {
            return index == 5;
        };
        sip_inbound_services& in = sip_inbound_services_to_install();
        in = sip_inbound_services{};
        in.port_in_use = [](int32_t index) { return index == 5; };
        in.process_response = [](int32_t, sip_message& m) {
            mr_port_responses().push_back(std::to_string(m.status) + (m.local_origin ? " local" : ""));
        };
        set_ctrl_message_handler(ctrl_message::send_via_sip_client, mr_record);
        srv_run_mutex.lock("message_repetition_test", 1);
    }
    void TearDown() override {
        for (const char* id : {"mr-1", "mr-2", "mr-3", "mr-4", "mr-5", "mr-6", "mr-7", "mr-8"}) {
            for (const packet_handle& h : pending_packets_of(str(id))) erase_pending_packet(h, str(id));
            remove_local_cseq(str(id), str("mine"));
        }
        srv_run_mutex.unlock("message_repetition_test", 1);
        sip_send_services_to_install() = sip_send_services{};
        sip_inbound_services_to_install() = sip_inbound_services{};
    }
    static void send(const sip_message& m) {
        send_packet(m);
        calvorn_soap();
    }
    static bool receive(sip_message m) {
        bool dropped = message_repetition(m, str("udp"));
        calvorn_soap();
        return dropped;
    }
    // Runs the server timers up to `ms` after the start, in steps of 500 ms.
    static void run_until(int64_t ms) {
        while (static_cast<int64_t>((clock_ns() - mr_start()) / 1000000) < ms) {
            advance_clock_ms(500);
            run_due_timers(sip_thread_queue);
            calvorn_soap();
        }
    }
    static std::vector<int64_t> send_times() {
        std::vector<int64_t> t;
        for (const mr_post& p : mr_posts()) t.push_back(p.at_ms);
        return t;
    }
};

}  // namespace

TEST_F(message_repetition_test, an_unanswered_invite_is_sent_seven_times_and_ends_with_408_at_32_s) {
    add_local_cseq(str("mr-1"), str("mine"));
    send(mr_request("INVITE", "mr-1"));
    run_until(31500);
    EXPECT_EQ(send_times(), (std::vector<int64_t>{0, 500, 1500, 3500, 7500, 15500, 31500}));
    EXPECT_TRUE(mr_port_responses().empty());
    run_until(32000);
    EXPECT_EQ(mr_port_responses(), (std::vector<std::string>{"408 local"}));
}

TEST_F(message_repetition_test, other_requests_are_sent_every_4_s_after_3_5_s) {
    add_local_cseq(str("mr-2"), str("mine"));
    send(mr_request("BYE", "mr-2"));
    run_until(32000);
    EXPECT_EQ(send_times(), (std::vector<int64_t>{0, 500, 1500, 3500, 7500, 11500, 15500, 19500, 23500, 27500, 31500}));
    for (const mr_post& again : mr_posts())
        EXPECT_EQ(again.packet, mr_posts()[0].packet) << "a retransmission repeats the request byte for byte";
    EXPECT_EQ(mr_port_responses(), (std::vector<std::string>{"408 local"}));
}

TEST_F(message_repetition_test, a_provisional_answer_stops_retransmission_and_only_180_and_above_go_on) {
    add_local_cseq(str("mr-3"), str("mine"));
    send(mr_request("INVITE", "mr-3"));
    ASSERT_EQ(mr_posts().size(), 1u);
    EXPECT_TRUE(receive(mr_answer(mr_posts()[0], 100, "Trying"))) << "100 is absorbed";
    EXPECT_FALSE(receive(mr_answer(mr_posts()[0], 180, "Ringing"))) << "180 goes on to the response path";
    run_until(4000);
    EXPECT_EQ(mr_posts().size(), 1u) << "no retransmission after the 100";
    EXPECT_FALSE(receive(mr_answer(mr_posts()[0], 200, "Ok")));
    run_until(33000);
    EXPECT_TRUE(mr_port_responses().empty()) << "an answered request gets no 408";
}

TEST_F(message_repetition_test, a_failed_invite_is_acknowledged_and_a_late_answer_too) {
    add_local_cseq(str("mr-4"), str("mine"));
    send(mr_request("INVITE", "mr-4"));
    const mr_post invite = mr_posts()[0];
    // The first 486 goes on to the dialog, whose code sends the ACK.
    EXPECT_FALSE(receive(mr_answer(invite, 486, "Busy Here")));
    sip_message ack = sip_message::request(str("ACK"), name_addr(str("<sip:100@example.com>;tag=mine")),
                                           name_addr(str("<sip:200@example.com>;tag=peer")), str("mr-4"), str());
    ack.request_uri.assign(str("sip:200@192.0.2.5"));
    ack.cancel_of_invite = true;
    ack.port_index = 5;
    send(ack);
    ASSERT_EQ(mr_posts().size(), 2u);
    EXPECT_EQ(mr_header(mr_posts()[1].packet, "CSeq: "),
              mr_header(invite.packet, "CSeq: ").substr(0, mr_header(invite.packet, "CSeq: ").size() - 6) + "ACK");
    const std::string invite_via = mr_header(invite.packet, "Via: ");
    EXPECT_EQ(mr_header(mr_posts()[1].packet, "Via: ").substr(invite_via.find(";branch")),
              invite_via.substr(invite_via.find(";branch")))
        << "the ACK of a non-2xx answer shares the INVITE's branch (RFC 3261 17.1.1.3)";

    // While the INVITE's transaction is there, a repeated 486 reaches it
    // first and goes on; once only the ACK's is left, the 486 makes that ACK
    // go out again and is dropped.
    EXPECT_FALSE(receive(mr_answer(invite, 486, "Busy Here")));
    std::vector<packet_handle> pending = pending_packets_of(str("mr-4"));
    ASSERT_EQ(pending.size(), 2u);
    erase_pending_packet(pending[0], str("mr-4"));
    EXPECT_TRUE(receive(mr_answer(invite, 486, "Busy Here")));
    ASSERT_EQ(mr_posts().size(), 3u);
    EXPECT_EQ(mr_posts()[2].packet, mr_posts()[1].packet);

    // A late 407 to an older INVITE of the dialog is acknowledged and dropped.
    send(mr_request("INVITE", "mr-4"));
    ASSERT_EQ(mr_posts().size(), 4u);
    std::string older = invite.packet;
    EXPECT_TRUE(receive(mr_answer(invite, 407, "Proxy Authentication Required")));
    ASSERT_EQ(mr_posts().size(), 5u);
    EXPECT_EQ(mr_posts()[4].start_line.substr(0, 4), "ACK ");
}

// A subscription whose state changes quickly has the next NOTIFY out
// before the answer to the previous one comes back: that answer is late
// for the dialog but still ends its own request's retransmission, so
// neither NOTIFY is sent again and neither ends with a 408.
TEST_F(message_repetition_test, a_late_answer_to_an_older_notify_still_ends_its_retransmission) {
    for (uint32_t n : {1u, 2u}) {
        sip_message notify = mr_request("NOTIFY", "mr-7");
        notify.set_cseq(n);
        send(notify);
    }
    ASSERT_EQ(mr_posts().size(), 2u);
    const mr_post first = mr_posts()[0];
    const mr_post second = mr_posts()[1];
    EXPECT_TRUE(receive(mr_answer(first, 200, "OK"))) << "the answer to the older NOTIFY is dropped as late";
    EXPECT_FALSE(receive(mr_answer(second, 200, "OK")));
    run_until(33000);
    EXPECT_EQ(mr_posts().size(), 2u) << "no NOTIFY is sent again";
    EXPECT_TRUE(mr_port_responses().empty()) << "both are answered: no 408";
}

TEST_F(message_repetition_test, a_repeated_request_gets_the_response_sent_before) {
    // A BYE from the peer, answered 200 (not retransmitted).
    std::string bye =
        "BYE sip:100@192.0.2.1 SIP/2.0\r\nVia: SIP/2.0/UDP 192.0.2.9:5062;branch=z9hG4bK-b1\r\n"
        "From: <sip:200@example.com>;tag=peer\r\nTo: <sip:100@example.com>;tag=mine\r\nCall-ID: mr-5\r\n"
        "CSeq: 9 BYE\r\nContent-Length: 0\r\n\r\n";
    sip_message request = sip_message::parse_text(str(bye.c_str()));
    EXPECT_FALSE(receive(request)) << "the first BYE is processed";
    send(sip_message::response(200, str("Ok"), request));
    ASSERT_EQ(mr_posts().size(), 1u);
    log_capture log(log_category::sip, 9);
    EXPECT_TRUE(receive(sip_message::parse_text(str(bye.c_str())))) << "the repetition is dropped";
    ASSERT_EQ(mr_posts().size(), 2u);
    EXPECT_EQ(mr_posts()[1].packet, mr_posts()[0].packet) << "and answered with the identical response";

    // An INVITE whose 200 is still being retransmitted is not absorbed; its
    // ACK stops the retransmission.
    std::string invite = bye;
    invite.replace(0, 3, "INVITE");
    invite.replace(invite.find("9 BYE"), 5, "10 INVITE");
    sip_message inv = sip_message::parse_text(str(invite.c_str()));
    send(sip_message::response(200, str("Ok"), inv));
    EXPECT_FALSE(receive(sip_message::parse_text(str(invite.c_str()))));
    std::string ack = invite;
    ack.replace(0, 6, "ACK");
    ack.replace(ack.find("10 INVITE"), 9, "10 ACK");
    EXPECT_FALSE(receive(sip_message::parse_text(str(ack.c_str())))) << "the ACK itself goes on";
    const size_t sent = mr_posts().size();
    run_until(8000);
    EXPECT_EQ(mr_posts().size(), sent) << "no retransmission after the ACK";
    EXPECT_TRUE(receive(sip_message::parse_text(str(invite.c_str())))) << "now the repeated INVITE gets the 200 again";
    EXPECT_EQ(mr_posts().size(), sent + 1);
}

// A repetition is the same transaction (RFC 3261 17.2.3): the top Via's
// branch and sent-by of the request that was answered.  A fresh client
// that happens to reuse the Call-ID, From tag and CSeq of an earlier one
// (another port, another branch) starts a transaction of its own: it must
// be processed, not sent the earlier client's answer, which would go to the
// earlier client's port and leave the new one unanswered.
TEST_F(message_repetition_test, only_the_same_transaction_is_a_repetition) {
    auto register_from = [](const char* sent_by, const char* branch) {
        std::string text = std::string("REGISTER sip:example.com SIP/2.0\r\nVia: SIP/2.0/UDP ") + sent_by +
                           ";branch=" + branch +
                           ";rport\r\nFrom: <sip:40@example.com>;tag=fixed\r\nTo: <sip:40@example.com>\r\n"
                           "Call-ID: mr-6\r\nCSeq: 1 REGISTER\r\nContent-Length: 0\r\n\r\n";
        return sip_message::parse_text(str(text.c_str()));
    };
    EXPECT_FALSE(receive(register_from("192.0.2.9:40001", "z9hG4bK-one")));
    send(sip_message::response(401, str("Authentication Required"), register_from("192.0.2.9:40001", "z9hG4bK-one")));
    struct repeat_case {
        const char* what;
        const char* sent_by;
        const char* branch;
        bool repetition;
    };
    const repeat_case cases[] = {
        {"the same request again", "192.0.2.9:40001", "z9hG4bK-one", true},
        {"a fresh client on another port", "192.0.2.9:40002", "z9hG4bK-two", false},
        {"another branch from the same place", "192.0.2.9:40001", "z9hG4bK-two", false},
        {"the same branch from another place", "192.0.2.9:40002", "z9hG4bK-one", false},
    };
    for (const repeat_case& c : cases) {
        size_t posted = mr_posts().size();
        EXPECT_EQ(receive(register_from(c.sent_by, c.branch)), c.repetition) << c.what;
        EXPECT_EQ(mr_posts().size(), posted + (c.repetition ? 1 : 0)) << c.what;
    }
}

TEST_F(message_repetition_test, a_challenge_is_answered_once_with_the_next_cseq) {
    add_local_cseq(str("mr-6"), str("mine"));
    sip_message bye = mr_request("BYE", "mr-6");
    bye.credentials.push_back({str("100"), str("secret")});
    send(bye);
    ASSERT_EQ(mr_posts().size(), 1u);
    const std::string first_cseq = mr_header(mr_posts()[0].packet, "CSeq: ");
    EXPECT_TRUE(receive(mr_answer(mr_posts()[0], 401, "Unauthorized", "peer",
                                  "WWW-Authenticate: Basic realm=\"x\"\r\n"
                                  "WWW-Authenticate: Digest realm=\"example.com\",nonce=\"abc\",qop=\"auth\"\r\n")));
    ASSERT_EQ(mr_posts().size(), 2u);
    const std::string& again = mr_posts()[1].packet;
    EXPECT_NE(mr_header(again, "Authorization: Digest realm=\"example.com\",nonce=\"abc\""), "") << again;
    EXPECT_NE(again.find(",qop=auth,nc=00000001,cnonce="), std::string::npos) << again;
    const int n1 = std::stoi(first_cseq.substr(6));
    const int n2 = std::stoi(mr_header(again, "CSeq: ").substr(6));
    EXPECT_EQ(n2, n1 + 1);
    // A second challenge to the repeated request goes on to the caller.
    EXPECT_FALSE(receive(mr_answer(mr_posts()[1], 401, "Unauthorized", "peer",
                                   "WWW-Authenticate: Digest realm=\"example.com\",nonce=\"def\"\r\n")));
    EXPECT_EQ(mr_posts().size(), 2u);
    // A 407 to a request without credentials goes on as well.
    add_local_cseq(str("mr-7"), str("mine"));
    send(mr_request("BYE", "mr-7"));
    EXPECT_FALSE(receive(mr_answer(mr_posts()[2], 407, "Proxy Authentication Required", "peer",
                                   "Proxy-Authenticate: Digest realm=\"example.com\",nonce=\"abc\"\r\n")));
}

TEST_F(message_repetition_test, a_challenged_invite_is_acknowledged_then_sent_with_proxy_credentials) {
    add_local_cseq(str("mr-8"), str("mine"));
    sip_message invite = mr_request("INVITE", "mr-8");
    invite.credentials.push_back({str("100"), str("secret")});
    send(invite);
    EXPECT_TRUE(receive(mr_answer(mr_posts()[0], 407, "Proxy Authentication Required", "peer",
                                  "Proxy-Authenticate: Digest realm=\"example.com\",nonce=\"abc\"\r\n")));
    ASSERT_EQ(mr_posts().size(), 3u);
    EXPECT_EQ(mr_posts()[1].start_line.substr(0, 4), "ACK ");
    EXPECT_EQ(mr_posts()[2].start_line.substr(0, 7), "INVITE ");
    EXPECT_NE(mr_header(mr_posts()[2].packet, "Proxy-Authorization: Digest "), "");
    run_until(33000);
    EXPECT_EQ(mr_port_responses(), (std::vector<std::string>{"408 local"}))
        << "the challenged INVITE ends quietly, the unanswered repetition with 408";
}
