// Announcing an incoming call through a paging group: the members hear who
// calls and whom, as an urgent stored page.
//
// Hazards: control half only, under `ctrl_run_mutex`.
#pragma once

#include <cstdint>

#include "core/str.h"

// Nothing for an empty name or one that names no paging group in the
// call's domain.
void announce_call(int32_t call, const str& group_name);
