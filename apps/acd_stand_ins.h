// Stand-in for the waiting-time samples, the missed-call accounting, the
// call events posted to the group's web service and the caller's entry
// announcement of the agent groups.
//
// The queue state change to "connected" adds the caller's waiting time to
// the group's samples and notes the agents who missed the call; until
// those parts exist, both keep nothing.  `acd_cobj::record_missed_agents`
// and `acd_cobj::announce` are declared with the handle and defined in
// acd_stand_ins.cpp: the announcement plays nothing and puts the caller
// straight into the queue, offering it to agents when it is the group's
// next call.
#pragma once

#include <cstdint>

#include "core/str.h"

// A caller waited `seconds` before an agent took the call at `time_ms`.
void acd_add_wait_sample(int32_t group, int64_t seconds, uint64_t time_ms);
// The group's call event (queue state, reason) for its web service.
// Stand-in: nothing is posted.
void post_acd_event(int32_t group, int32_t call, const str& state, const char* reason);
