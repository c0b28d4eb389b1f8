// Moments of the server's or a phone's that a case sees only by their
// signs: each came after the case's step that caused it (a command sent to
// a phone) and before the case saw its effect (the answer in the phone's
// log).  A duration that the server measured between two such moments (a
// hold's seconds in a call record) lies between the nearest and the
// farthest of their ends, however slow a busy machine makes each step;
// the case's own clock never stands for the server's.  The moments are
// read on the wall clock, as the server stamps its rows, so that a stamp of
// the server's can stand for a moment exactly.  Shared by the call tests of
// this folder, so everything is inline.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>

// Seconds of the wall clock.
inline double seconds_now() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

struct seen_moment {
    double after = 0, before = 0;
};

// The seconds between the nearest and the farthest ends of two moments.
inline double least_between(const seen_moment& from, const seen_moment& to) { return to.after - from.before; }
inline double most_between(const seen_moment& from, const seen_moment& to) { return to.before - from.after; }

// Whether `seconds`, the server's measure from the moment `from` to the
// moment `to`, lies between their nearest and farthest ends, give or take
// `slack` (the server's own rounding and stamping).
inline testing::AssertionResult lasted_between(double seconds, const seen_moment& from, const seen_moment& to,
                                               double slack) {
    const double least = least_between(from, to), most = most_between(from, to);
    if (seconds >= least - slack && seconds <= most + slack) return testing::AssertionSuccess();
    char text[200];
    std::snprintf(text, sizeof text, "%.3f s is not between %.3f s and %.3f s, give or take %.2f s", seconds, least,
                  most, slack);
    return testing::AssertionFailure() << text;
}
