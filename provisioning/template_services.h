// What the template engine needs from folders above this one: the
// time-zone data that the time-zone script computes for a device.  It is
// installed at start-up by its owner; until then it gives an empty text.
#pragma once


#include "core/str.h"

struct template_services {
    // The time-zone script's value `name` for the device at `address`
    // (address bytes) in `zone`.
    str (*js_timezones)(const str& name, const str& address, const str& zone) = nullptr;
};
template_services& template_services_to_install();

str template_js_timezones(const str& name, const str& address, const str& zone);
