// The display form of a phone number in a domain.
//
// Stand-in for the national and international number forms of the device provisioning.
// No display form is known yet (the empty text), so the start-up checks
// leave the display names as they are.
#pragma once

#include <cstdint>

#include "core/str.h"

// The display form of the number; empty when none is known.
str format_number_display(int32_t domain, const str& number);
