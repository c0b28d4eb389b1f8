// The map of client transactions: handles keep a packet alive, entries of a
// Call-ID keep their order, erasing disarms the timers, the periodic sweep
// (first link and every 16th after it, at most once a second) drops entries
// older than 600 s on the hand clock, and a PRACK stops only the matching provisional response.
#include "sip/pending_packets.h"

#include <gtest/gtest.h>

#include <string>

#include "../hand_clock.h"
#include "../log_capture.h"
#include "test_util.h"

namespace {

void pending_test_callback(const packet_handle&) {}

// A packet holding a response of the given status and CSeq.
packet_handle pending_response(int32_t status, uint32_t cseq, const char* method, int32_t port = -1) {
    packet_handle h = pending_packet::make();
    pending_packet& p = pending_packet::of(h);
    p.message.is_request = false;
    p.message.status = status;
    p.message.set_cseq(cseq);
    p.message.set_cseq_method(str(method));
    p.message.port_index = port;
    return h;
}

void arm_both(const packet_handle& h) {
    pending_packet& p = pending_packet::of(h);
    p.resend_timer.callback(sip_thread_queue, ms_to_ns(500), callback_argument(pending_test_callback, h));
    p.timeout_timer.callback(sip_thread_queue, ms_to_ns(32000), callback_argument(pending_test_callback, h));
}

class pending_packets_test : public testing::Test {
protected:
    void SetUp() override {
        use_hand_clock();
        srv_run_mutex.lock("pending_packets_test", 1);
    }
    void TearDown() override { srv_run_mutex.unlock("pending_packets_test", 1); }
};

}  // namespace

TEST_F(pending_packets_test, a_new_packet_starts_with_its_defaults_and_the_next_id) {
    packet_handle a = pending_packet::make();
    packet_handle b = pending_packet::make();
    const pending_packet& p = pending_packet::of(a);
    EXPECT_EQ(pending_packet::of(b).id, p.id + 1);
    EXPECT_EQ(p.step_limit, 50);
    EXPECT_EQ(p.failure_code, 404);
    EXPECT_EQ(p.failure_reason, "Not Found");
    EXPECT_EQ(p.transport, ip_transport::none);
    EXPECT_EQ(p.created, clock_ns());
}

TEST_F(pending_packets_test, transport_names_read_in_any_case) {
    struct {
        const char* text;
        ip_transport t;
        const char* printed;
    } cases[] = {{"udp", ip_transport::udp, "udp"}, {"TCP", ip_transport::tcp, "tcp"},
                 {"Tls", ip_transport::tls, "tls"}, {"sctp", ip_transport::none, ""},
                 {"", ip_transport::none, ""}};
    for (const auto& c : cases) {
        EXPECT_EQ(ip_transport_from_text(str(c.text)), c.t) << c.text;
        EXPECT_EQ(ip_transport_text(c.t), c.printed) << c.text;
    }
}

TEST_F(pending_packets_test, an_armed_timer_keeps_an_erased_packet_alive_until_disarmed) {
    packet_handle h = pending_response(200, 1, "INVITE");
    shared_packet* raw = h.get();
    link_pending_packet(str("pp1@h"), h);
    arm_both(h);
    EXPECT_EQ(raw->references.load(), 4);  // ours, the map's, two timers
    erase_pending_packet(h, str("pp1@h"));
    EXPECT_TRUE(pending_packets_of(str("pp1@h")).empty());
    EXPECT_FALSE(pending_packet::of(h).resend_timer.is_armed());
    EXPECT_FALSE(pending_packet::of(h).timeout_timer.is_armed());
    EXPECT_EQ(raw->references.load(), 1);
}

TEST_F(pending_packets_test, entries_of_a_call_id_keep_their_order_and_erase_removes_one) {
    packet_handle a = pending_response(180, 1, "INVITE");
    packet_handle b = pending_response(180, 2, "INVITE");
    link_pending_packet(str("pp2@h"), a);
    link_pending_packet(str("pp2@h"), b);
    link_pending_packet(str("pp2@h"), a);  // the same packet twice: erase takes one entry
    erase_pending_packet(a, str("pp2@h"));
    std::vector<packet_handle> left = pending_packets_of(str("pp2@h"));
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(left[0].get(), b.get());
    EXPECT_EQ(left[1].get(), a.get());
    erase_pending_packet(a, str("pp2@h"));
    erase_pending_packet(b, str("pp2@h"));
    EXPECT_TRUE(pending_packets_of(str("pp2@h")).empty());
}

TEST_F(pending_packets_test, prack_stops_only_the_matching_provisional_response) {
    packet_handle final_answer = pending_response(200, 5, "INVITE");
    packet_handle other_cseq = pending_response(183, 4, "INVITE");
    packet_handle reliable = pending_response(183, 5, "INVITE");
    for (const packet_handle& h : {final_answer, other_cseq, reliable}) {
        link_pending_packet(str("pp3@h"), h);
        arm_both(h);
    }
    stop_message_repetition(str("pp3@h"), 5, str("invite"));  // methods compare byte for byte
    EXPECT_TRUE(pending_packet::of(reliable).resend_timer.is_armed());
    stop_message_repetition(str("pp3@h"), 5, str("INVITE"));
    EXPECT_FALSE(pending_packet::of(reliable).resend_timer.is_armed());
    EXPECT_TRUE(pending_packet::of(reliable).timeout_timer.is_armed());
    EXPECT_TRUE(pending_packet::of(final_answer).resend_timer.is_armed());
    EXPECT_TRUE(pending_packet::of(other_cseq).resend_timer.is_armed());
    for (const packet_handle& h : {final_answer, other_cseq, reliable}) erase_pending_packet(h, str("pp3@h"));
}

TEST_F(pending_packets_test, a_released_port_takes_its_transactions_along) {
    packet_handle ours = pending_response(200, 1, "INVITE", 7);
    packet_handle other = pending_response(200, 1, "INVITE", 8);
    link_pending_packet(str("pp4@h"), ours);
    link_pending_packet(str("pp4@h"), other);
    arm_both(ours);
    cancel_port_transactions(str("pp4@h"), 7);
    std::vector<packet_handle> left = pending_packets_of(str("pp4@h"));
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].get(), other.get());
    EXPECT_FALSE(pending_packet::of(ours).timeout_timer.is_armed());
    erase_pending_packet(other, str("pp4@h"));
}

TEST_F(pending_packets_test, every_sixteenth_link_sweeps_entries_older_than_600_s) {
    log_capture log(log_category::sip, 7);
    packet_handle old_one = pending_response(200, 1, "INVITE");
    pending_packet::of(old_one).sent_text = str("SIP/2.0 200 Ok\r\n");
    link_pending_packet(str("pp5@h"), old_one);
    advance_clock_s(601);
    // The link counter is shared with the other tests: link until a sweep ran.
    packet_handle fresh = pending_response(200, 2, "INVITE");
    int links = 0;
    while (!pending_packets_of(str("pp5@h")).empty() && links < 16) {
        link_pending_packet(str("pp5-fresh@h"), fresh);
        ++links;
    }
    EXPECT_TRUE(pending_packets_of(str("pp5@h")).empty());
    EXPECT_NE(log.text().find("callids pending"), std::string::npos);
    EXPECT_NE(log.text().find("Found expired pending packet"), std::string::npos);
    // The sweep ran on one link only: the fresh entries are all still there.
    EXPECT_EQ(pending_packets_of(str("pp5-fresh@h")).size(), static_cast<size_t>(links));
    // The links between sweeps leave old entries alone.
    packet_handle old_two = pending_response(200, 3, "INVITE");
    link_pending_packet(str("pp5@h"), old_two);
    advance_clock_s(601);
    link_pending_packet(str("pp5-fresh@h"), fresh);
    EXPECT_EQ(pending_packets_of(str("pp5@h")).size(), 1u);
    // Within a second of a sweep, the sixteenth link does not walk the map.
    int more = 1;
    while (!pending_packets_of(str("pp5@h")).empty() && more < 32) {
        link_pending_packet(str("pp5-fresh@h"), fresh);
        ++more;
    }
    EXPECT_TRUE(pending_packets_of(str("pp5@h")).empty());
    advance_clock_s(601);
    log_capture quiet(log_category::sip, 7);
    for (int i = 0; i < 16; ++i) link_pending_packet(str("pp5-fresh@h"), fresh);
    size_t after_first = quiet.text().find("callids pending");
    ASSERT_NE(after_first, std::string::npos);
    for (int i = 0; i < 32; ++i) link_pending_packet(str("pp5-fresh@h"), fresh);
    EXPECT_EQ(quiet.text().find("callids pending", after_first + 1), std::string::npos);
    erase_pending_packet(old_two, str("pp5@h"));
    for (int i = 0; i < links + more + 48; ++i) erase_pending_packet(fresh, str("pp5-fresh@h"));
}
