// Small services around live calls: a domain's longest call, the sweep of
// legs that outlived it, the connected test of a leg state, the memory
// report's counters and who still uses a dial plan.
//
// Scale: the sweep reads every leg row once per call destruction; the
// others touch one call's legs or one row per table.
//
// Hazards: control half only, under `ctrl_run_mutex`.  The sweep removes
// legs (and with the last one their call, which sweeps again, nested): it
// works on a snapshot of the leg ids and skips rows that have gone.
#pragma once

#include <cstdint>

#include "core/str.h"

// The domain's "max_call_duration" when above 0, else the system setting
// (seconds; 0 or less means no limit).
int32_t get_max_call_duration(int32_t domain);

// Removes every leg older than its domain's longest call plus ten minutes
// (eight hours without a limit), logging it with its columns and leaving
// them in "expired-<leg>.txt" of the working directory.
void remove_expired_legs();
// The columns of a leg as "label: value" lines ending in CR LF.
str leg_status_text(int32_t leg);

// "connected", "holding" and "onhold".
bool is_connected_state(const str& state);

// {"hangup_timeouts":N,"obj_callbacks":M}.
str call_object_counters_json();

// What still uses the dial plan ("domain <name>", "rooms <name>",
// "user <address>", "acd <address>", "trunk <name>"); empty for nothing.
str dial_plan_users(int32_t dial_plan);
