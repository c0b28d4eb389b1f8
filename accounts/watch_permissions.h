// Who may watch another account's calls on a busy-lamp key, and who may
// pick them up.  The agents of an agent group and the members of a hunt
// group may always watch (and pick up) the group; otherwise the domain's
// permission groups decide, and a "pickup" right includes watching.
//
// Hazards: control half only, under `ctrl_run_mutex`.
#pragma once

#include <cstdint>

bool has_blf_permission(int32_t watched, int32_t watcher);
bool has_pickup_permission(int32_t target, int32_t picker);
