// The display form of a phone number in a domain.
//
// Stand-in: no display form is known yet (the empty text), so the start-up
// checks leave the display names as they are; the national and
// international forms of the device provisioning replace it.
#pragma once

#include <cstdint>

#include "core/str.h"

// The display form of the number; empty when none is known.
str format_number_display(int32_t domain, const str& number);

// Gives the database start-up this service.  Called once at start-up.
void install_provisioning_start_services();
