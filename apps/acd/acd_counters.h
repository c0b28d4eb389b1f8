// The process-wide maps of the agent groups that belong to no single
// queue operation: the agents offered an outbound-list call
// (`tried_outbound`) and the wallboard answers cached per domain
// (`acd_cache`), with the memory report's counters over these and over the
// agent cache and change subscriptions of the queue core.
//
// Nothing here is persisted; the maps start empty with the process.
//
// Hazards: control half only, under `ctrl_run_mutex`; the maps have no
// lock of their own.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "core/id_set.h"
#include "core/str.h"

// Agent account id to the scheduler-clock time (ns) at which the agent was
// last offered the outbound list; an agent in the map is not offered again.
std::map<int32_t, uint64_t>& tried_outbound();
// Lets the outbound list offer the agent a call again.
void forget_outbound_try(int32_t agent);

// One cached wallboard answer: the groups and the day it was asked for,
// its window, when it was computed (ms) and the JSON text.
struct wallboard_cache_entry {
    id_set groups;
    str date;
    uint64_t begin = 0;
    uint64_t end = 0;
    uint64_t computed = 0;
    str json;
};
// Domain id to its cached answers, newest first.
std::map<int32_t, std::vector<wallboard_cache_entry>>& acd_cache();
// Empties the domain's cached answers (its entry stays, empty): a queue or
// an agent changed.
void invalidate_wallboard_cache(int32_t domain);

// {"tried_outbound":N,"user_logged_into":N,"acd_change_subs":N,"acd_cache":N}
// for the memory report; the last is the sum over every domain's list.
str acd_counters_json();
