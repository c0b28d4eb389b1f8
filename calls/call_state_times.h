// Phase accounting of a call object: how long it waited, rang and talked.
// Stand-in until the call-state times are built: keeps no times.
//
// Hazards: control half only, under `ctrl_run_mutex`.
#pragma once

#include <cstdint>

#include "core/str.h"

// Closes the running phase and starts `phase` ("dw", "dr" or "dt"); an
// empty phase only closes the running one.  Stand-in: does nothing.
void update_call_state_times(int32_t call, const str& phase);
