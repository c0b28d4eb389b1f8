// The RTP thread's loop, one pass at a time on the hand clock: which pass
// runs a timer, which serves sockets, the wake-up by a new first timer, the
// order of the media side's slots and the poll error path.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "channel/message.h"
#include "channel/queues.h"
#include "channel/rtp_thread.h"
#include "core/callback.h"
#include "core/clock.h"
#include "core/timer.h"
#include "tests/hand_clock.h"
#include "tests/test_thread.h"

namespace {

// What the media side saw, in order.
std::vector<std::string>& rtp_loop_calls() {
    static std::vector<std::string> calls;
    return calls;
}
int rtp_loop_fd = -1;
constexpr uint64_t rtp_loop_token = 0x1234567890ULL;
uint64_t rtp_loop_served_at = 0;
bool rtp_loop_fd_readable = false;
int rtp_loop_timer_runs = 0;

void rtp_loop_timer_fired() {
    ++rtp_loop_timer_runs;
    rtp_loop_calls().push_back("timer");
}

struct rtp_loop : ::testing::Test {
    int pair[2] = {-1, -1};
    timeout t;
    rtp_loop_state state;

    void SetUp() override {
        use_hand_clock();
        rtp_loop_calls().clear();
        rtp_loop_timer_runs = 0;
        rtp_loop_served_at = 0;
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_DGRAM, 0, pair), 0);
        rtp_loop_fd = pair[0];
        rtp_loop_services s;
        s.prepare = [] { rtp_loop_calls().push_back("prepare"); };
        s.serve = [](const event_set& set, int ready, uint64_t when) {
            rtp_loop_calls().push_back("serve");
            rtp_loop_served_at = when;
            rtp_loop_fd_readable = ready == 1 && set.token(0) == rtp_loop_token;
            char b[16];
            if (rtp_loop_fd_readable) (void)!read(rtp_loop_fd, b, sizeof b);
        };
        rtp_loop_services_to_install() = s;
        ASSERT_TRUE(rtp_event_set().add(rtp_loop_fd, rtp_loop_token));
        while (rtp_thread_queue.size() > 0) rtp_thread_queue.next();
    }
    void TearDown() override {
        t.clear();
        rtp_loop_services_to_install() = rtp_loop_services();
        rtp_event_set().remove(pair[0]);
        close(pair[0]);
        close(pair[1]);
    }
    void arm_in_ms(int32_t delay) {
        t.callback(rtp_thread_queue, ms_to_ns(delay), callback_argument(rtp_loop_timer_fired));
    }
    void datagram() { ASSERT_EQ(write(pair[1], "x", 1), 1); }
};

}  // namespace

// A due timer runs in the pass that finds it due, after the media side's
// preparation, and the ready sockets are served in the same pass.
TEST_F(rtp_loop, a_due_timer_runs_and_the_sockets_are_served_in_the_same_pass) {
    arm_in_ms(0);
    datagram();
    EXPECT_EQ(rtp_loop_pass(state), rtp_pass_result::timer_run);
    EXPECT_EQ(rtp_loop_timer_runs, 1);
    EXPECT_EQ(rtp_loop_calls(), (std::vector<std::string>{"prepare", "timer", "serve"}));
    EXPECT_TRUE(rtp_loop_fd_readable);
    EXPECT_EQ(rtp_loop_served_at, state.t2);
    EXPECT_EQ(state.t0, state.t2);
}

// Readable sockets end the wait early; that pass serves them and runs no
// timer, even one that fell due meanwhile.
TEST_F(rtp_loop, readable_sockets_are_served_without_a_timer) {
    arm_in_ms(100);
    datagram();
    EXPECT_EQ(rtp_loop_pass(state), rtp_pass_result::sockets_served);
    EXPECT_EQ(rtp_loop_timer_runs, 0);
    EXPECT_TRUE(rtp_loop_fd_readable);
    advance_clock_ms(100);
    rtp_loop_calls().clear();
    EXPECT_EQ(rtp_loop_pass(state), rtp_pass_result::timer_run);
    EXPECT_EQ(rtp_loop_timer_runs, 1);
    // Nothing is ready: the media side is not asked to serve.
    EXPECT_EQ(rtp_loop_calls(), (std::vector<std::string>{"prepare", "timer"}));
}

// Without sockets the loop sleeps on its event; a signal (a new first
// timer) ends the pass at once with nothing served and no timer run.
TEST_F(rtp_loop, without_sockets_a_signal_ends_the_wait_and_nothing_is_served) {
    rtp_event_set().remove(rtp_loop_fd);
    arm_in_ms(5000);
    state.wakeup.signal();
    EXPECT_EQ(rtp_loop_pass(state), rtp_pass_result::woken);
    EXPECT_EQ(rtp_loop_timer_runs, 0);
    EXPECT_EQ(rtp_loop_calls(), (std::vector<std::string>{"prepare"}));
    EXPECT_NE(state.t2, 0u);
}

// A report the preparation posts (a file answer) has armed the control
// half's drain before the pass waits: the thread, whose reports wait for
// its flush, may sleep long after it.
TEST_F(rtp_loop, a_report_of_the_preparation_is_flushed_before_the_wait) {
    rtp_loop_services s = rtp_loop_services_to_install();
    s.prepare = [] { out_post(msg_item(15, "file written")); };
    s.serve = [](const event_set&, int, uint64_t) {
        rtp_loop_calls().push_back("serve, drains armed: " + std::to_string(http_thread_queue.size()));
        char b[16];
        (void)!read(rtp_loop_fd, b, sizeof b);
    };
    rtp_loop_services_to_install() = s;
    arm_in_ms(100);
    datagram();
    std::thread server = test_thread([&] {
        out_posts_wait_for_flush();
        EXPECT_EQ(rtp_loop_pass(state), rtp_pass_result::sockets_served);
    });
    server.join();
    EXPECT_EQ(rtp_loop_calls(), (std::vector<std::string>{"serve, drains armed: 1"}));
}

// Empty slots: the loop runs its timer queue alone.
TEST_F(rtp_loop, empty_slots_leave_only_the_timer_queue) {
    rtp_loop_services_to_install() = rtp_loop_services();
    arm_in_ms(0);
    EXPECT_EQ(rtp_loop_pass(state), rtp_pass_result::timer_run);
    EXPECT_EQ(rtp_loop_timer_runs, 1);
}
