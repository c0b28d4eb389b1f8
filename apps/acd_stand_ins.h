// Stand-in for the waiting-time samples and the missed-call accounting of the agent groups.
//
// The queue state change to "connected" adds the caller's waiting time to
// the group's samples and notes the agents who missed the call; until
// those parts exist, both keep nothing.  `acd_cobj::record_missed_agents`
// is declared with the handle and defined in acd_stand_ins.cpp.
#pragma once

#include <cstdint>

// A caller waited `seconds` before an agent took the call at `time_ms`.
void acd_add_wait_sample(int32_t group, int64_t seconds, uint64_t time_ms);
