// Stand-ins for the services that extension calls reach and that are not
// built yet: provisioning.  Each gives what a plain extension needs.
//
// Hazards: control half only, under `ctrl_run_mutex`.
#pragma once

#include <cstdint>

#include "core/str.h"

// Provisioning.  Stand-in: empty melodies.
str ring_melody_internal();
str ring_melody_external();
