// The display form of a phone number in a domain.
//
// Stand-in for the national and international number forms of the device provisioning.
// Every number is shown as it is stored.
#pragma once

#include <cstdint>

#include "core/str.h"

str format_number_display(int32_t domain, const str& number);
