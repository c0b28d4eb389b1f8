// Stand-in for the automatic recording of legs, until it is built: the
// flag lookup is real, the recording itself is not started.
//
// Hazards: control half only, under `ctrl_run_mutex`.
#pragma once

#include <cstdint>

#include "core/str.h"

// Whether the account's flag column asks for recording: "true" or "false"
// in the account's kind row (extensions, agent and hunt groups) decides;
// otherwise the domain's column being "true" does.
bool account_type_flag(int32_t account, const str& column, int32_t domain, const str& domain_column);
// Records the leg for the account.  Stand-in: logs and records nothing.
void start_leg_recording(int32_t call, int32_t leg, int32_t account, const str& direction, int32_t extension,
                         bool announce);
