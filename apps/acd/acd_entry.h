// The agent group's numbered prompts: "wavfile0" (the welcome prompt) to
// "wavfile9" (the periodic announcements), each silenced while the service
// flag named by "flag0" to "flag9" is on.  The queue entry itself is
// `acd_cobj::start` (acd_entry.cpp).
//
// Hazards: control half only, under `ctrl_run_mutex`.
#pragma once

#include <cstdint>

#include "core/str.h"

// The group's prompt `number` (0 to 9), or empty.
str acd_prompt_file(int32_t domain, int32_t group, int number);
