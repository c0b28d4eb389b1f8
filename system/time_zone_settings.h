// What the time-zone code reads of this library (installed with
// `set_time_zone_settings`): the system settings and the host's own address
// towards a device.
#pragma once

#include "core/str.h"

// A setting read by name; false when no setting has that name.
bool read_setting_for_time_zones(const str& name, str& value);
// The text of the local address towards the device's address (an IPv6
// address in brackets when asked); empty when there is no route.
str own_address_towards(const str& device_address, bool brackets);
