// The live views of agent groups: the JSON list of the calls a group holds
// now (for wallboards and agent clients), the HTML rows of the group's
// queue for the web page, and the wallboard document about a set of groups
// for one day, with its current calls, the day's finished calls, the
// counters of every group and the figures and availability of every agent.
//
// Calls marked not to be logged ("nolog" of the call object, "n" of the
// call's "cdr" row) never appear.  Wallboard answers are kept per domain in
// `acd_cache` for 9 seconds; any change of a queue or agent empties the
// domain's list (`invalidate_wallboard_cache`).
//
// Hazards: control half only, under `ctrl_run_mutex`.
#pragma once

#include <cstdint>

#include "core/id_set.h"
#include "core/str.h"

// {"name":..,"now":..,"calls":[..]}: the group's calls in ascending call
// object id with their parties, state times, state, language, colour, the
// extensions that missed them and the agent who took them.
str acd_call_list_json(int32_t group);
// One HTML row per queued call of the group, in call object id order:
// caller, called party with the agent, the state's label and the waiting
// time.
str acd_call_table_rows(int32_t domain, int32_t group, const str& connected_label, const str& ringing_label,
                        const str& other_label);
// The wallboard of the groups for the day "%04d%02d%02d"; `now`, `begin`
// and `end` in milliseconds since 1970 (the day's window).
str acd_wallboard_json(int32_t domain, const id_set& groups, const str& date, uint64_t now, uint64_t begin,
                       uint64_t end);
