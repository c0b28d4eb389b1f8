// Stand-in for the waiting-time samples and the missed-call accounting of the agent groups.
#include "apps/acd_stand_ins.h"

#include "apps/acd_cobj.h"

void acd_add_wait_sample(int32_t, int64_t, uint64_t) {}

void acd_cobj::record_missed_agents() {}
