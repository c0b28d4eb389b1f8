// Stand-ins for the services that extension calls reach and that are not
// built yet: star codes and provisioning.  Each gives what a
// plain extension needs.
//
// Hazards: control half only, under `ctrl_run_mutex`.
#pragma once

#include <cstdint>

#include "core/str.h"

// Running a star code on a call.  Stand-in: nothing runs.
void start_star_code(int32_t call, const str& code);
// Provisioning.  Stand-in: empty melodies.
str ring_melody_internal();
str ring_melody_external();
