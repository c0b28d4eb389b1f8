// Stand-in until the call-state times are built: keeps no times.
#include "calls/call_state_times.h"

void update_call_state_times(int32_t, const str&) {}
