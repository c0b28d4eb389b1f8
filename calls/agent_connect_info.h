// Telling the trunk legs of a call which account takes it.
// Stand-in until moving legs between calls is built: tells nothing.
//
// Hazards: control half only, under `ctrl_run_mutex`.
#pragma once

#include <cstdint>

// Stand-in: does nothing.
void send_agent_connect_info(int32_t call, int32_t account);
