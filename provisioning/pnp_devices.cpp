// Stand-in for the plug-and-play device list of provisioning.
#include "provisioning/pnp_devices.h"

#include "core/log.h"

void pnp_device_seen(const str& address, const str& mac, const str& vendor, const str& model, const str& version) {
    log_message(log_category::prov, 9, "Device %s (%s %s %s) seen at %s, not listed yet", format_arg_str(mac),
                format_arg_str(vendor), format_arg_str(model), format_arg_str(version), format_arg_str(address));
}
