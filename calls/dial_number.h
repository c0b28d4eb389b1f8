// Dialling a number on behalf of a user: the number the user dialled (or a
// star code, a mailbox, an extension or an outside number) is resolved in
// the user's dial plan and the call is sent on its way.
//
// Hazards: control half only, under `ctrl_run_mutex`.
#pragma once

#include <cstdint>

#include "core/str.h"

// Resolves `number`, dialled by `user` under `dial_plan`, and continues the
// call `call` towards what it names.
void dial_number(int32_t user, int32_t dial_plan, int32_t call, const str& number);
