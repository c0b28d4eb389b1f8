// The RTP thread's loop: the one event loop that moves the server half's
// media.
//
// Each pass flushes the messages for the control half, lets the media side
// take in its finished audio file requests, asks the RTP timer queue how
// long it may wait, waits without srv_run_mutex on the media sockets'
// event set, and then either runs the one due timer or serves the sockets
// that became readable.  One pass runs at most one timer; a pass that found
// readable sockets runs none.
//
// The event set (`rtp_event_set`) holds every open media socket: the media
// side puts each socket in when it opens it (call ports, relay pairs, T.38,
// RTP audio inputs, multicast sockets) and a socket leaves when it closes.
// A wait therefore costs the sockets that have input, however many calls
// are up, and nothing is rebuilt from pass to pass.
//
// Waits never exceed 300 ms, so a timer armed by another thread while the
// loop polls sockets is picked up at most that late; with no socket at all
// the loop sleeps on its wake-up event, which the queue signals when a new
// first entry is inserted.
//
// The media side lives in a library above this one, so it reaches the loop
// through the slots of `rtp_loop_services`; a slot left empty is skipped
// (the loop then only runs the RTP timer queue).
//
// Locking: the loop holds srv_run_mutex (holder "run_pbxsrv_rtp") from its
// start and releases it only while it waits, so everything the slots do
// runs under it.  The media load measure is fed once per pass.
#pragma once

#include <cstdint>

#include "core/wait_event.h"
#include "net/event_set.h"

// What the media side does in each pass, installed at start-up.
struct rtp_loop_services {
    // Hands on finished audio file requests; once per pass, first.
    void (*prepare)() = nullptr;
    // Serves the `ready` sockets of the wait (their tokens in the set);
    // `receive_time` is the end of the wait.  Not called when none is ready.
    void (*serve)(const event_set& set, int ready, uint64_t receive_time) = nullptr;
};
rtp_loop_services& rtp_loop_services_to_install();

// The media sockets, process-wide; their owners add and remove them.
event_set& rtp_event_set();

// The loop's own state, kept from pass to pass.
struct rtp_loop_state {
    uint64_t t0 = 0;  // end of the previous wait
    uint64_t t1 = 0;  // start of this wait
    uint64_t t2 = 0;  // end of this wait
    wait_event wakeup;
};

// The longest wait of a pass in milliseconds, and the wait used instead of
// a longer or unbounded one.
constexpr int32_t rtp_loop_wait_cap_ms = 300;
constexpr int32_t rtp_loop_long_wait_ms = 200;

// What one pass did (tests).
enum class rtp_pass_result { timer_run, sockets_served, nothing_due, woken, poll_error };

// One pass for a caller that holds srv_run_mutex; releases it only around
// the wait.
rtp_pass_result rtp_loop_pass(rtp_loop_state& state);

// The RTP thread's loop: takes srv_run_mutex and never returns.
[[noreturn]] void run_pbxsrv_rtp();
