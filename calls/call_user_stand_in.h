// Stand-in for the call object's user and application, until the presence
// side of call objects is built: `set_call_user` writes the columns only.
//
// Hazards: control half only, under `ctrl_run_mutex`.
#pragma once

#include <cstdint>

#include "core/str.h"

// Stores the served account ("iu"), the alias row ("il") and the
// application ("type") of the call object before its application starts;
// 0 stores the empty text.
void set_call_user(int32_t call, int32_t account, const str& type, int32_t alias);
