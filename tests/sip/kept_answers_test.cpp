// Answers kept for a repeated request: once sent, a response that nothing
// retransmits leaves the pending map for a compact record; a repetition
// within the answer's life (32 s) gets the same bytes, later ones are
// processed anew; the registrar's challenge and 200 of a REGISTER are not
// kept (the registrar sends them again); a later
// response of the transaction supersedes the record; the records of many
// dialogs are found by Call-ID; and the memory of expired records goes back,
// so a steady load holds a steady amount.
#include "sip/kept_answers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../hand_clock.h"
#include "channel/ctrl_messages.h"
#include "channel/message.h"
#include "channel/queues.h"
#include "core/named_mutex.h"
#include "sip/message_repetition.h"
#include "sip/registrar.h"
#include "sip/send_packet.h"
#include "system/registry.h"
#include "test_util.h"

namespace {

std::vector<std::string>& ka_posts() {
    static std::vector<std::string> p;
    return p;
}

// The printed items of every message 58.
void ka_record(const str& payload) {
    msg_fields f(payload);
    ka_posts().push_back(std::string(f.text(73).view()));
}

sip_message ka_request(const char* method, const std::string& call_id, int cseq = 1) {
    std::string text = std::string(method) + " sip:100@192.0.2.1 SIP/2.0\r\n" +
                       "Via: SIP/2.0/UDP 192.0.2.9:5062;branch=z9hG4bK-" + call_id + std::to_string(cseq) +
                       ";rport\r\nFrom: <sip:200@example.com>;tag=peer\r\nTo: <sip:100@example.com>\r\n" +
                       "Call-ID: " + call_id + "\r\nCSeq: " + std::to_string(cseq) + " " + method +
                       "\r\nContent-Length: 0\r\n\r\n";
    return sip_message::parse_text(str(text.c_str()));
}

class kept_answers_test : public testing::Test {
protected:
    void SetUp() override {
        init_settings();
        use_hand_clock();
        ka_posts().clear();
        sip_send_services_to_install() = sip_send_services{};
        sip_send_services_to_install().port_for_call = [](int32_t index, const str&, bool, int32_t&, int32_t&) {
            return index == 5;
        };
        set_ctrl_message_handler(ctrl_message::send_via_sip_client, ka_record);
        srv_run_mutex.lock("kept_answers_test", 1);
    }
    void TearDown() override {
        clear_pending_packets();
        srv_run_mutex.unlock("kept_answers_test", 1);
        sip_send_services_to_install() = sip_send_services{};
    }
    static void answer(const sip_message& request, int status, const char* reason) {
        send_packet(sip_message::response(status, str(reason), request));
        calvorn_soap();
    }
    static bool repeated(const sip_message& request) {
        sip_message again = request;
        bool dropped = message_repetition(again, str("udp"));
        calvorn_soap();
        return dropped;
    }
    static void run_for_s(int s) {
        for (int i = 0; i < 2 * s; ++i) {
            advance_clock_ms(500);
            run_due_timers(sip_thread_queue);
        }
    }
};

}  // namespace

// An answer lives as long as a repetition of its request can come: the
// transaction's 32 s (RFC 3261 section 17.2.2), a REGISTER's too (a phone
// whose answers were lost repeats it every 4 s until then).
TEST_F(kept_answers_test, a_repetition_within_the_answers_life_gets_the_same_bytes_and_later_ones_are_processed) {
    const struct {
        const char* method;
        int life_s;
    } lives[] = {{"OPTIONS", 32}, {"REGISTER", 32}};
    for (const auto& l : lives) {
        ka_posts().clear();
        const std::string call_id = std::string("ka-1") + l.method;
        sip_message request = ka_request(l.method, call_id);
        answer(request, 401, "Authentication Required");
        ASSERT_EQ(ka_posts().size(), 1u);
        EXPECT_TRUE(pending_packets_of(str(call_id.c_str())).empty()) << "the packet gave way to its record";
        ASSERT_EQ(kept_answers_of(str(call_id.c_str())).size(), 1u);
        EXPECT_EQ(kept_answers_of(str(call_id.c_str()))[0]->status, 401);

        EXPECT_TRUE(repeated(request)) << l.method;
        ASSERT_EQ(ka_posts().size(), 2u);
        EXPECT_EQ(ka_posts()[1], ka_posts()[0]);
        EXPECT_FALSE(repeated(ka_request(l.method, call_id, 2))) << "the next CSeq is a new request";

        run_for_s(l.life_s - 1);
        EXPECT_TRUE(repeated(request)) << l.method;
        EXPECT_EQ(ka_posts().size(), 3u);
        run_for_s(1);
        EXPECT_EQ(kept_answer_count(), 0) << l.method;
        EXPECT_FALSE(repeated(request)) << l.method << ": the answer's life has ended";
        EXPECT_EQ(ka_posts().size(), 3u);
    }
}

// Only answers that nothing retransmits and that the record can send again
// unchanged are kept; the rest stay pending packets.
TEST_F(kept_answers_test, answers_to_invite_and_of_call_ports_stay_pending_packets) {
    struct {
        const char* method;
        int status;
        int port;
        bool kept;
        bool absorbs;  // a repeated request gets the answer again
    } cases[] = {
        {"OPTIONS", 200, -1, true, true},  {"SUBSCRIBE", 202, -1, true, true}, {"MESSAGE", 100, -1, true, true},
        {"INVITE", 180, -1, false, true},  {"BYE", 200, 5, false, true},
        // Still retransmitted by its timer: the repetition goes on.
        {"INVITE", 486, -1, false, false},
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::string call_id = "ka-k" + std::to_string(n++);
        sip_message request = ka_request(c.method, call_id);
        request.port_index = c.port;
        answer(request, c.status, "Reason");
        EXPECT_EQ(kept_answers_of(str(call_id.c_str())).size(), c.kept ? 1u : 0u) << c.method << " " << c.status;
        EXPECT_EQ(pending_packets_of(str(call_id.c_str())).size(), c.kept ? 0u : 1u) << c.method << " " << c.status;
        EXPECT_EQ(repeated(request), c.absorbs) << c.method << " " << c.status;
    }
}

// A REGISTER's fresh challenge and its 200 to a binding that stays leave
// nothing behind: the registrar answers their repeats from its state (the
// repeat goes on to it).  Its other answers are kept: a wrong password's
// 401 (counted against the source once), a refusal, the 200 of an
// un-REGISTER and one without a binding.
TEST_F(kept_answers_test, the_registrars_challenge_and_200_of_a_register_are_not_kept) {
    const struct {
        const char* call_id;
        int status;
        const char* header;  // name and value, or none
        const char* value;
        int32_t binding_expiry;  // -1: no binding
        bool kept;
    } cases[] = {
        {"ka-c", 401, "WWW-Authenticate", "Digest realm=\"x\",nonce=\"n\",algorithm=MD5", -1, false},
        {"ka-w", 401, "Warning", "399 x Password does not match", -1, true},
        {"ka-b", 200, nullptr, nullptr, 3600, false},
        {"ka-u", 200, nullptr, nullptr, 0, true},
        {"ka-n", 200, nullptr, nullptr, -1, true},
        {"ka-f", 403, nullptr, nullptr, 3600, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call_id);
        if (c.binding_expiry >= 0) reg_instance_for(str(c.call_id)).granted_expiry = c.binding_expiry;
        sip_message request = ka_request("REGISTER", c.call_id);
        sip_message response = sip_message::response(c.status, str("Reason"), request);
        if (c.header) response.add_header(str(c.header), str(), str(c.value));
        send_packet(response);
        calvorn_soap();
        EXPECT_TRUE(pending_packets_of(str(c.call_id)).empty());
        EXPECT_EQ(kept_answers_of(str(c.call_id)).size(), c.kept ? 1u : 0u);
        EXPECT_EQ(repeated(request), c.kept);
    }
    reset_registrar();
}

TEST_F(kept_answers_test, a_later_response_of_the_transaction_supersedes_the_record) {
    sip_message request = ka_request("SUBSCRIBE", "ka-2");
    answer(request, 100, "Trying");
    answer(request, 202, "Accepted");
    std::vector<kept_answer*> kept = kept_answers_of(str("ka-2"));
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0]->status, 202);
    EXPECT_TRUE(repeated(request));
    EXPECT_EQ(ka_posts().back(), ka_posts()[1]) << "the repetition gets the final answer";
    // A response with the record's Call-ID, From tag and CSeq is matched like
    // one to a pending response: provisional ones are absorbed, others go on.
    sip_message response = sip_message::response(100, str("Trying"), request);
    EXPECT_TRUE(message_repetition(response, str("udp")));
    response = sip_message::response(200, str("Ok"), request);
    EXPECT_FALSE(message_repetition(response, str("udp")));
}

// Thousands of dialogs: each record is found by its Call-ID while the
// index grows, and every one ends on time.
TEST_F(kept_answers_test, records_of_many_dialogs_are_found_and_all_end) {
    const int n = 5000;
    for (int i = 0; i < n; ++i) answer(ka_request("REGISTER", "ka-m" + std::to_string(i)), 200, "Ok");
    EXPECT_EQ(kept_answer_count(), n);
    for (int i = 0; i < n; i += 7) {
        std::vector<kept_answer*> kept = kept_answers_of(str(("ka-m" + std::to_string(i)).c_str()));
        ASSERT_EQ(kept.size(), 1u) << i;
        EXPECT_EQ(kept[0]->call_id(), "ka-m" + std::to_string(i));
    }
    EXPECT_TRUE(kept_answers_of(str("ka-none")).empty());
    run_for_s(32);
    EXPECT_EQ(kept_answer_count(), 0);
    EXPECT_TRUE(kept_answers_of(str("ka-m0")).empty());
}

// The index grows with a burst of records and shrinks back once they
// have ended; the records written afterwards are still found.
TEST_F(kept_answers_test, the_index_shrinks_after_a_burst) {
    answer(ka_request("REGISTER", "ka-b"), 200, "Ok");
    const int64_t quiet = kept_answer_index_bytes();
    for (int i = 0; i < 20000; ++i) answer(ka_request("REGISTER", "ka-b" + std::to_string(i)), 200, "Ok");
    EXPECT_GE(kept_answer_index_bytes(), 16 * quiet);
    run_for_s(32);
    EXPECT_EQ(kept_answer_count(), 0);
    EXPECT_EQ(kept_answer_index_bytes(), quiet);
    answer(ka_request("REGISTER", "ka-after"), 200, "Ok");
    EXPECT_EQ(kept_answers_of(str("ka-after")).size(), 1u);
}

// 200 answers a second for two minutes: once the first records have ended,
// the chunks they used are given back as fast as new ones are taken.
TEST_F(kept_answers_test, a_steady_load_holds_a_steady_amount_of_memory) {
    int64_t after_warm_up = 0;
    for (int second = 0; second < 120; ++second) {
        for (int i = 0; i < 200; ++i)
            answer(ka_request("REGISTER", "ka-s" + std::to_string(second) + "-" + std::to_string(i)), 401, "x");
        run_for_s(1);
        if (second == 40) after_warm_up = kept_answer_bytes();
    }
    EXPECT_GT(after_warm_up, 0);
    EXPECT_LE(kept_answer_bytes(), after_warm_up + 65536);
    EXPECT_LE(kept_answer_count(), 33 * 200);
}
