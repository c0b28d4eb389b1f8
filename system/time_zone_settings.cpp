#include "system/time_zone_settings.h"

#include "core/time_zone.h"
#include "net/ip_adr.h"
#include "system/host_address.h"
#include "system/registry.h"

namespace {

// The settings that the time-zone code reads, by name.  Until the registry
// looks settings up by name itself, these are the only names it answers.
struct named_setting {
    const char* name;
    int index;
};
constexpr named_setting time_zone_settings[] = {
    {"timezone", 251},
    {"ntp_host", 255},
    {"ip_ntp_port", 256},
};

bool read_setting(const str& name, str& value) {
    for (const named_setting& s : time_zone_settings) {
        if (name.equals_nocase(s.name)) {
            ctrl_read_registry(s.index, value);
            return true;
        }
    }
    return false;
}

str own_address(const str& device_address, bool brackets) {
    str local = get_ip_adr(parse_ip_address(device_address));
    return local.empty() ? str() : ip_bytes_to_string(local, brackets);
}

}  // namespace

void install_time_zone_settings() { set_time_zone_settings(read_setting, own_address); }
