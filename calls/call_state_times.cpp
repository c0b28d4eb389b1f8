// Stand-in for the phase accounting of call objects: no times are kept.
#include "calls/call_state_times.h"

void update_call_state_times(int32_t, const str&) {}
