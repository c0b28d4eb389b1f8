// Serves one main-loop row (its fill, a wait of at most 10 ms, its serve)
// until `done` holds or `limit_ms` of real time passed: the clients of the
// interfaces tests, driven as the main loop drives them.
#pragma once

#include <cstdint>
#include <functional>

#include "net/poll_set.h"
#include "system/control_loop.h"
#include "tests/hand_clock.h"

inline bool serve_row_until(const poll_source_row& row, const std::function<bool()>& done, uint64_t limit_ms) {
    uint64_t end = real_ms() + limit_ms;
    while (!done() && real_ms() < end) {
        poll_set set;
        row.fill(set);
        set.wait(10);
        row.serve(set, 0);
    }
    return done();
}
