// wait_event: counted signals, time-outs and the identifier registry.
#include "core/wait_event.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/clock.h"
#include "tests/test_thread.h"
#include "tests/thread_state.h"

namespace {
int64_t elapsed_ms(uint64_t since) { return static_cast<int64_t>((clock_ns() - since) / 1000000); }
}  // namespace

// Signals are counted: two signals let two waits return at once, the third
// wait runs into its time-out.
TEST(wait_event, two_signals_satisfy_two_waits) {
    wait_event e;
    e.signal();
    e.signal();
    EXPECT_EQ(e.wait(100), wait_result::signalled);
    EXPECT_EQ(e.wait(100), wait_result::signalled);
    uint64_t start = clock_ns();
    EXPECT_EQ(e.wait(100), wait_result::timed_out);
    int64_t waited = elapsed_ms(start);
    EXPECT_GE(waited, 100);
    EXPECT_LT(waited, 5000);

    // A pending signal is taken at once, however long the time-out.
    e.signal();
    e.signal();
    start = clock_ns();
    EXPECT_EQ(e.wait(20000), wait_result::signalled);
    EXPECT_EQ(e.wait(20000), wait_result::signalled);
    EXPECT_LT(elapsed_ms(start), 5000);
}

TEST(wait_event, zero_time_out_only_takes_a_pending_signal) {
    wait_event e;
    EXPECT_EQ(e.wait(0), wait_result::timed_out);
    e.signal();
    EXPECT_EQ(e.wait(0), wait_result::signalled);
    EXPECT_EQ(e.wait(0), wait_result::timed_out);
    e.signal();
    EXPECT_EQ(e.wait_forever(), wait_result::signalled);
}

// A signal sent before the waiter arrives is kept for it.
TEST(wait_event, signal_before_the_waiter_arrives_is_not_lost) {
    wait_event e;
    std::thread signaller = test_thread([&] { e.signal(); });
    signaller.join();
    wait_result r = wait_result::failed;
    uint64_t start = clock_ns();
    std::thread waiter = test_thread([&] { r = e.wait(10000); });
    waiter.join();
    EXPECT_EQ(r, wait_result::signalled);
    EXPECT_LT(elapsed_ms(start), 5000);
}

TEST(wait_event, signal_wakes_a_sleeping_waiter) {
    wait_event e;
    e.prepare();
    std::atomic<bool> woke{false};
    std::atomic<int> tid{0};
    wait_result r = wait_result::failed;
    std::thread waiter = test_thread([&] {
        tid = gettid();
        r = e.wait(20000);
        woke = true;
    });
    // Asleep in the wait before the signal comes.
    uint64_t begun = clock_ns();
    while (!(tid != 0 && thread_is_waiting(tid)) && elapsed_ms(begun) < 10000) std::this_thread::yield();
    EXPECT_FALSE(woke);
    uint64_t start = clock_ns();
    e.signal();
    waiter.join();
    EXPECT_EQ(r, wait_result::signalled);
    EXPECT_LT(elapsed_ms(start), 5000);
}

// Identifiers come from one counter; the free functions reach registered
// events only and never register one.
TEST(wait_event, identifiers_and_the_free_functions) {
    wait_event a;
    wait_event b;
    EXPECT_EQ(a.id(), 0) << "no identifier before first use";
    a.prepare();
    b.signal();
    EXPECT_GT(a.id(), 0);
    EXPECT_EQ(b.id(), a.id() + 1);
    int32_t unknown = b.id() + 100;

    wait_event_signal(unknown);
    uint64_t start = clock_ns();
    EXPECT_EQ(wait_event_wait(unknown, 1000), wait_result::failed);
    EXPECT_EQ(wait_event_wait(0, 1000), wait_result::failed);
    EXPECT_LT(elapsed_ms(start), 1000) << "no wait on an unknown identifier";

    wait_event_signal(a.id());
    EXPECT_EQ(wait_event_wait(a.id(), 0), wait_result::signalled);
    EXPECT_EQ(a.wait(0), wait_result::timed_out);
    EXPECT_EQ(wait_event_wait(b.id(), 0), wait_result::signalled) << "b's own signal";

    int32_t gone;
    {
        wait_event c;
        c.prepare();
        gone = c.id();
        EXPECT_EQ(gone, b.id() + 1);
    }
    wait_event_signal(gone);
    EXPECT_EQ(wait_event_wait(gone, 100), wait_result::failed) << "destroyed events leave the registry";
    wait_event d;
    d.prepare();
    EXPECT_EQ(d.id(), gone + 1) << "identifiers are not reused";
}
