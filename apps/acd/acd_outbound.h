// Calls that agent groups place from their outbound list (disk table
// "outbounds"): call-backs that waiting callers asked for, placed once the
// queue has moved past the caller's place; the automatic call-up of list
// numbers while enough agents are free and few callers wait; and, without
// call-up, the offer of the list to a free agent by a click-to-dial call
// to the domain's outbound star code, on which the agent gets one number
// after the other (`acd_cobj::call_next_outbound`).
//
// A row's "status" is empty (to be called), "Trying" (a call is under way),
// "Ok" (it reached an agent) or "Error"; "pos" holds the queue-entry time
// of a call-back request and is empty for list numbers.
//
// Hazards: control half only, under `ctrl_run_mutex`.
#pragma once

#include <cstdint>

// A placed call of list row `row` failed: the row is to be called again
// while its attempts stay below the group's "cumt", else it is "Error".
void outbound_attempt_failed(int32_t row);
// One pass over every enabled agent group; every keep-alive tick.
void check_agent_group_outbound();
// Places the group's call-back requests whose place the queue has passed.
void place_due_callbacks(int32_t group);
// The first list number of the group to call up now; 0 for none.
int32_t next_callup_entry(int32_t group);
// The latest queue entry (ms) among the group's calls that left the
// waiting states; 0 for none.
uint64_t latest_served_entry_time(int32_t group);
