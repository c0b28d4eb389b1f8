// When agents were not available for queue calls: the periods in which an
// agent was logged out of every group or in do-not-disturb, read from the
// availability log ("login": one row per change, column "e" the agent,
// "t" the time as "%d.%03d" seconds, "a" "true" when the agent became
// available in respect of key "r", "login" or "dnd").  The rows are written
// in time order by the log-in and do-not-disturb code; the group column
// plays no part here.
//
// Hazards: control half only, under `ctrl_run_mutex`.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "core/str.h"

// A window of milliseconds since 1970; 0 is an unset time throughout.
struct availability_window {
    uint64_t begin = 0;
    uint64_t end = 0;
    uint64_t now = 0;
    // The closed periods inside [begin, end], in time order.
    std::vector<std::pair<uint64_t, uint64_t>> segments;
    // The start of the period still open at `now` (0 for none); a window
    // that has ended closes an open period at its end instead.
    uint64_t since = 0;
};

// Fills `segments` and `since` of the window from the agent's log rows.
void availability_segments(int32_t agent, availability_window& window);
// {"begin":B,"end":E,"now":N,"segments":[[S,E],...]} with ,"since":T when
// a period is open; times as "%d.%03d" seconds.
str agent_availability_json(int32_t agent, uint64_t now, uint64_t begin, uint64_t end);
