// Fuzz target for the DHCP monitor, which reads every datagram that reaches
// the DHCP port of the local network.  Input: one datagram, handed over
// twice (the second time its MAC may already be listed), with a model
// script that names a vendor from what it was given.  Beyond not crashing:
// the list stays within its 256 entries, each keyed by its own MAC, and a
// listed device has an address that is not 0.0.0.0.
#include <cstdint>
#include <cstdlib>

#include "db/schema.h"
#include "provisioning/device_models.h"
#include "provisioning/dhcp_monitor.h"
#include "provisioning/new_devices.h"
#include "system/registry.h"

namespace {

bool script(const str& mac, const str& vendor_class, const str& host_name, const str&, device_model& out) {
    out.vendor = vendor_class;
    out.model = host_name;
    out.version = mac;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536) return 0;
    static bool tables = false;
    if (!tables) {
        init_tables();
        reset_registry_for_test();
        device_model_services_to_install().js_get_vendor_model_dhcp = script;
        tables = true;
    }
    reset_new_devices_for_test();
    str packet(reinterpret_cast<const char*>(data), static_cast<int>(size));
    dhcp_receive(packet, ip_adr());
    dhcp_receive(packet, ip_adr());
    if (new_devices().size() > static_cast<size_t>(new_device_limit)) abort();
    for (const auto& [mac, entry] : new_devices())
        if (entry.mac != mac || entry.ip.empty() || entry.ip == str("\0\0\0\0", 4)) abort();
    return 0;
}
