#include "system/time_zone_settings.h"

#include "core/time_zone.h"
#include "net/ip_adr.h"
#include "net/host_address.h"
#include "system/registry.h"

namespace {

// A setting read by name; false when no setting has that name.
bool read_setting(const str& name, str& value) {
    int index = setting_index(name);
    if (index >= setting_count) return false;
    ctrl_read_registry(index, value);
    return true;
}

str own_address(const str& device_address, bool brackets) {
    str local = get_ip_adr(parse_ip_address(device_address));
    return local.empty() ? str() : ip_bytes_to_string(local, brackets);
}

}  // namespace

void install_time_zone_settings() { set_time_zone_settings(read_setting, own_address); }
