// A scheduler clock and a wall clock that the test moves by hand.
//
// The scheduler clock (`clock_ns`) is pointed at CLOCK_TAI, which nothing
// else in the process reads, and this executable's own clock_gettime answers
// for it; every other clock is read from the kernel as usual.  The wall clock
// (`now_ms`, gettimeofday) reads `hand_wall_ms` while it is not 0.  Include this
// header wherever a test needs it: the definition is weak, so test files
// built into one executable share it.
//
// `run_due_timers` runs the entries of a timer queue that are due at the
// hand clock's time, as the queue's thread would, one after the other.
#pragma once

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <ctime>
#include <sys/time.h>

#include "core/clock.h"
#include "core/timer.h"

inline std::atomic<uint64_t> hand_clock_ns{1000000000000};

extern "C" __attribute__((weak, used)) int clock_gettime(clockid_t id, struct timespec* ts) noexcept {
    if (id == CLOCK_TAI) {
        uint64_t ns = hand_clock_ns.load();
        ts->tv_sec = static_cast<time_t>(ns / 1000000000);
        ts->tv_nsec = static_cast<long>(ns % 1000000000);
        return 0;
    }
    return static_cast<int>(syscall(SYS_clock_gettime, id, ts));
}

inline std::atomic<uint64_t> hand_wall_ms{0};

extern "C" __attribute__((weak, used)) int gettimeofday(struct timeval* tv, void* tz) noexcept {
    uint64_t ms = hand_wall_ms.load();
    if (ms == 0) return static_cast<int>(syscall(SYS_gettimeofday, tv, tz));
    tv->tv_sec = static_cast<time_t>(ms / 1000);
    tv->tv_usec = static_cast<suseconds_t>(ms % 1000 * 1000);
    return 0;
}

inline void use_hand_clock() { scheduler_clock = CLOCK_TAI; }

// Milliseconds of the kernel's monotonic clock: the bound of a test's
// waiting loop, which now_ms() cannot be while the wall clock stands still
// by hand.
inline uint64_t real_ms() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000 + static_cast<uint64_t>(ts.tv_nsec) / 1000000;
}
// Both clocks move together (the wall clock only while it is by hand).
inline void advance_clock_s(int64_t s) {
    hand_clock_ns += static_cast<uint64_t>(s * 1000000000);
    if (hand_wall_ms != 0) hand_wall_ms += static_cast<uint64_t>(s * 1000);
}
inline void advance_clock_ms(int64_t ms) {
    hand_clock_ns += static_cast<uint64_t>(ms * 1000000);
    if (hand_wall_ms != 0) hand_wall_ms += static_cast<uint64_t>(ms);
}

// Runs every entry of the queue that is due now (at most `limit`); the
// number run.
inline int run_due_timers(timeout_queue& queue, int limit = 1000) {
    int n = 0;
    for (; n < limit; ++n) {
        uint64_t now = 0;
        int32_t id = 0;
        if (queue.delay(now, id) != 0) break;
        queue.next();
    }
    return n;
}

// Moves the clock forward one second at a time for `s` seconds, running
// the timers that fall due on the way.
inline void run_clock_s(timeout_queue& queue, int64_t s) {
    for (int64_t i = 0; i < s; ++i) {
        advance_clock_s(1);
        run_due_timers(queue);
    }
}
