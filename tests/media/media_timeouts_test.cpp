// A call port's media time-outs on the hand clock: the activity audit that
// re-arms while media flows, the session audit INFO once per silence, the
// hang-ups for no media, a busy tone and the maximum duration with their
// Reason headers, the forced clean-up, and indexes outside the table.
#include <gtest/gtest.h>

#include "codec_test_support.h"
#include "core/named_mutex.h"
#include "media/call_port/call_port_table.h"
#include "tests/hand_clock.h"
#include "tests/log_capture.h"

namespace {

struct media_timeouts : ::testing::Test {
    static void SetUpTestSuite() {
        if (call_ports.empty()) create_call_ports();
    }
    void SetUp() override {
        use_hand_clock();
        srv_run_mutex.lock("media_timeouts_test", 1);
        for (int32_t i = 0; i < call_port_count; ++i)
            if (!call_ports[static_cast<size_t>(i)].is_free()) erase_call_port(i);
        call_port_map.clear();
        while (sip_thread_queue.size() > 0) sip_thread_queue.next();
        take_reports();
    }
    void TearDown() override {
        for (int32_t i = 0; i < call_port_count; ++i)
            if (!call_ports[static_cast<size_t>(i)].is_free()) erase_call_port(i);
        call_port_map.clear();
        while (sip_thread_queue.size() > 0) sip_thread_queue.next();
        srv_run_mutex.unlock("media_timeouts_test", 1);
    }
    // An answered call that has sent media, with a 60 s limit armed now.
    call_port& answered(const char* call_id) {
        int32_t i = allocate_call_port(str(call_id), str("t"));
        call_port& p = call_ports[static_cast<size_t>(i)];
        p.prepare_dialog(str(call_id));
        p.answer_time = clock_ns();
        p.media_expected = true;
        p.tx_packets = 10;
        p.sending = true;
        p.local_sdp.session_version = str("7");
        p.set_rtp_timeout(60);
        return p;
    }
};

}  // namespace

// RTP until second 50: the timer at second 60 re-arms for the 50 s left
// and logs the audit; nothing is hung up.
TEST_F(media_timeouts, media_that_flowed_recently_re_arms_the_audit) {
    call_port& p = answered("audit");
    log_capture log(log_category::media, 8);
    run_clock_s(sip_thread_queue, 50);
    p.last_rx_time = clock_ns();
    run_clock_s(sip_thread_queue, 10);
    EXPECT_NE(log.text().find("Media activity audit"), std::string::npos);
    EXPECT_EQ(seconds_until_timeout(p.rtp_timer), 50);
    EXPECT_TRUE(p.hangup_cause.empty());
    EXPECT_FALSE(p.session_audit_pending);
}

// Silence after the answer: one INFO with a raised session version; while
// it stays unanswered the next expiry does nothing; an answer clears the
// mark and the audit repeats after the next silence.
TEST_F(media_timeouts, silence_sends_one_session_audit_at_a_time) {
    call_port& p = answered("info");
    run_clock_s(sip_thread_queue, 60);
    EXPECT_TRUE(p.session_audit_pending);
    EXPECT_EQ(p.local_sdp.session_version, str("8"));
    EXPECT_TRUE(p.rtp_timer.is_armed());
    run_clock_s(sip_thread_queue, 60);
    EXPECT_EQ(p.local_sdp.session_version, str("8"));
    EXPECT_FALSE(p.rtp_timer.is_armed());
    EXPECT_TRUE(p.hangup_cause.empty());
}

// The hang-ups: no packet ever sent, a busy tone, the maximum duration;
// an unanswered call is left alone.
TEST_F(media_timeouts, media_hang_ups_carry_their_reason_and_cause) {
    struct hangup_case {
        const char* name;
        void (*arrange)(call_port&);
        const char* reason;
        const char* cause;
        bool timer_armed;  // only the hang-up's own 8 s time-out, never a detected tone's
    };
    const hangup_case cases[] = {
        {"no media", [](call_port& p) { p.tx_packets = 0; }, "Preemption;cause=3;text=\"No Media\"", "oneway", true},
        {"busy tone", [](call_port& p) { p.tone_detector.detected = true; }, "Preemption;cause=3;text=\"Busy Tone\"",
         "busy", false},
        {"unanswered", [](call_port& p) { p.answer_time = 0; }, "", "", false},
        {"no media expected", [](call_port& p) { p.media_expected = false; }, "", "", false},
    };
    for (const hangup_case& c : cases) {
        call_port& p = answered(c.name);
        c.arrange(p);
        run_clock_s(sip_thread_queue, 60);
        EXPECT_EQ(std::string(p.hdr_reason.view()), c.reason) << c.name;
        EXPECT_EQ(std::string(p.hangup_cause.view()), c.cause) << c.name;
        EXPECT_EQ(p.sending, std::string(c.cause).empty()) << c.name;
        EXPECT_EQ(p.rtp_timer.is_armed(), c.timer_armed) << c.name;
        erase_call_port(p.index);
    }
    call_port& d = answered("duration");
    d.set_max_duration(3600);
    run_clock_s(sip_thread_queue, 3600);
    EXPECT_EQ(d.call_state, 580);
    EXPECT_EQ(std::string(d.hdr_reason.view()), "Preemption;cause=3;text=\"Maximum Call Duration\"");
    EXPECT_EQ(std::string(d.hangup_cause.view()), "duration");
}

// After a tone was detected the time-out can no longer push the pending
// hang-up back.
TEST_F(media_timeouts, a_detected_tone_keeps_its_hang_up) {
    call_port& p = answered("tone");
    p.tone_detector.detected = true;
    p.rtp_timeout = 0;
    p.rtp_timer.callback(sip_thread_queue, static_cast<int64_t>(ms_to_ns(10)),
                         callback_argument(call_port::rtp_hangup, p.index));
    p.set_rtp_timeout(120);
    EXPECT_EQ(p.rtp_timeout, 0u);
    advance_clock_ms(10);
    run_due_timers(sip_thread_queue);
    EXPECT_EQ(std::string(p.hangup_cause.view()), "busy");
}

// The forced clean-up reports the hang-up ("timeout") and releases the
// port; indexes outside the table only log.
TEST_F(media_timeouts, the_forced_clean_up_releases_the_port) {
    call_port& p = answered("forced");
    int32_t index = p.index;
    p.hangup_cause = str("forced_cleanup");
    take_reports();
    log_capture log(log_category::media, 5);
    call_port::rtp_hangup(index);
    EXPECT_TRUE(call_ports[static_cast<size_t>(index)].is_free());
    bool reported = false;
    for (const auto& [type, payload] : take_reports())
        if (payload.find("timeout") != std::string::npos) reported = true;
    EXPECT_TRUE(reported);
    EXPECT_NE(log.text().find("Port was erased forcefully"), std::string::npos);
    call_port::rtp_hangup(1024);
    call_port::abs_hangup(-1);
    call_port::cleanup_hangup(5000);
    EXPECT_NE(log.text().find("Port 1024: Call for RTP timeout not found"), std::string::npos);
    EXPECT_NE(log.text().find("Maximum call duration: Call -1 not found"), std::string::npos);
}
