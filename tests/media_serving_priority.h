// The priority of a test thread that runs the RTP loop itself.
//
// The server runs its RTP thread at the lowest round-robin real-time
// priority: the send clock drops the ticks it falls more than 40 ms behind,
// and busy processes beside the server must not hold it up that long.  A
// test that serves the calls' media on its own thread gives that thread the
// same priority while this object lives; the programs it starts run at the
// normal priority.  Without the right to, the thread keeps its priority.
#pragma once

#include <sched.h>

struct media_serving_priority {
    media_serving_priority() {
        sched_param p{};
        p.sched_priority = sched_get_priority_min(SCHED_RR);
        raised = sched_setscheduler(0, SCHED_RR | SCHED_RESET_ON_FORK, &p) == 0;
    }
    ~media_serving_priority() {
        sched_param p{};
        if (raised) sched_setscheduler(0, SCHED_OTHER, &p);
    }
    media_serving_priority(const media_serving_priority&) = delete;
    media_serving_priority& operator=(const media_serving_priority&) = delete;
    bool raised = false;
};
