// The display form of a phone number in a domain.
//
// Stand-in: every number is shown as it is stored; the national and
// international forms of the device provisioning replace it.
#pragma once

#include <cstdint>

#include "core/str.h"

str format_number_display(int32_t domain, const str& number);

// Gives the database start-up this service.  Called once at start-up.
void install_provisioning_start_services();
