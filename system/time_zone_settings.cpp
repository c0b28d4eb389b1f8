/*
 * Stateless lookups: a setting's name becomes a registry index, a device's address a local one.
 */
#include "system/time_zone_settings.h"

#include "net/host_address.h"
#include "net/ip_adr.h"
#include "system/registry.h"

bool read_setting_for_time_zones(const str& name, str& value) {
    int index = setting_index(name);
    // An unknown name leaves `value` as the caller passed it.
    if (index >= setting_count) return false;
    ctrl_read_registry(index, value);
    return true;
}

str own_address_towards(const str& device_address, bool brackets) {
    str local = get_ip_adr(parse_ip_address(device_address));
    return local.empty() ? str() : ip_bytes_to_string(local, brackets);
}
