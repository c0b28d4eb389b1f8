// The control loop's wake: a wake from another thread makes the descriptor
// readable, however it falls against the loop's drain.
#include "net/loop_wakeup.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "tests/test_thread.h"

namespace {
bool readable_within(int ms) {
    pollfd p{control_loop_wakeup_fd(), POLLIN, 0};
    return poll(&p, 1, ms) == 1 && (p.revents & POLLIN) != 0;
}
}  // namespace

// A thread that wakes the loop over and over while the loop drains: a wake
// that lands between the drain's clearing and its read must not leave the
// wake marked pending with nothing to read (every later wake would then be
// skipped, and the loop would sleep out each poll).
TEST(loop_wakeup, wakes_beside_the_drains_are_never_lost) {
    ASSERT_GE(control_loop_wakeup_fd(), 0);
    std::atomic<bool> stop{false};
    std::thread waker = test_thread([&] {
        while (!stop.load()) wake_control_loop();
    });
    int drains = 0;
    bool lost = false;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < end && drains < 200000) {
        // The waker wakes all the time: a descriptor that stays unreadable
        // for seconds means its wakes are skipped.
        if (!readable_within(10000)) {
            lost = true;
            break;
        }
        drain_control_loop_wakeup();
        ++drains;
    }
    stop.store(true);
    waker.join();
    EXPECT_FALSE(lost) << "no wake came after " << drains << " drains";
    // After the waker's last wake, one drain and one more wake: readable.
    if (readable_within(0)) drain_control_loop_wakeup();
    wake_control_loop();
    EXPECT_TRUE(readable_within(10000));
    drain_control_loop_wakeup();
    EXPECT_FALSE(readable_within(0));
}
