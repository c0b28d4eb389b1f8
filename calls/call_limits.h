// The decisions between an incoming call and its destination: the call
// limits of the system, a domain and its trunk calls; the night service of
// a domain's trunk calls; and whether a call counts as spam by the caller's
// list status or score.
//
// Hazards: control half only, under `ctrl_run_mutex`; counts are taken from
// the tables at the moment of the check.
#pragma once

#include <cstdint>

#include "core/str.h"

// True when `new_calls` more calls of the domain may be admitted under
// "max_calls" of the system and of the domain and, for calls from a trunk,
// the domain's "max_trunk_calls" (whose notice threshold is checked first,
// so a refused call can still raise it).
bool check_call_limits(int32_t domain, int32_t new_calls, bool from_trunk);

// The night-service destination of the domain's conditions and destinations
// (blank-separated, position by position): "#t" always, "#nFLAG" while the
// service flag is off, "FLAG" while it is on; empty when none applies.
str night_mode_destination(int32_t domain, const str& conditions, const str& destinations);

// Whether the call counts as spam: "black" always, "white"/"adrbook" never,
// "anonymous" by the anonymous score of the account, domain or system, a
// number when it reaches the spam threshold of the account, domain or system.
bool call_is_spam(int32_t call, int32_t account, int32_t domain);
