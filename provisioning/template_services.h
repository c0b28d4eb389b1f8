// What the template engine needs from folders above this one: the
// time-zone data that the time-zone script computes for a device, and the
// extensions bound to a device, which the HTTP provisioning looks up (and
// which opens the device's pairing window).  Each is installed at start-up
// by its owner; until then the first gives an empty text and the second no
// account.
#pragma once

#include <cstdint>
#include <vector>

#include "core/str.h"

struct template_services {
    // The time-zone script's value `name` for the device at `address`
    // (address bytes) in `zone`.
    str (*js_timezones)(const str& name, const str& address, const str& zone) = nullptr;
    // The extensions bound to the device of the MAC, in their order.
    std::vector<int32_t> (*pnp_users_for_mac)(int32_t domain, const str& mac, const str& address, bool authenticated,
                                              const str& user_agent) = nullptr;
};
template_services& template_services_to_install();

str template_js_timezones(const str& name, const str& address, const str& zone);
std::vector<int32_t> template_pnp_users_for_mac(int32_t domain, const str& mac, const str& address, bool authenticated,
                                                const str& user_agent);
