/*
 * Passes each kind of device lookup to a function installed in one shared struct. The three
 * lookups follow the same path: clear the result, ask the function if there is one, and report
 * whether it answered.
 */
#include "provisioning/device_models.h"

namespace {
device_model_services services;
}  // namespace

device_model_services& device_model_services_to_install() { return services; }

bool vendor_model_http(const str& mac, const str& user_agent, device_model& out) {
    out = device_model();
    if (services.js_get_vendor_model_http && services.js_get_vendor_model_http(mac, user_agent, out)) return true;
    // Cleared again because the script may have filled some fields before returning false; callers
    // then see only empty ones.
    out = device_model();
    return false;
}

bool vendor_model_dhcp(const str& mac, const str& vendor_class, const str& host_name, const str& address,
                       device_model& out) {
    out = device_model();
    if (services.js_get_vendor_model_dhcp &&
        services.js_get_vendor_model_dhcp(mac, vendor_class, host_name, address, out))
        return true;
    out = device_model();
    return false;
}

bool vendor_model_sip(const str& vendor, const str& model, const str& version, const str& mac, sip_device_model& out) {
    out = sip_device_model();
    if (services.js_get_vendor_model_sip && services.js_get_vendor_model_sip(vendor, model, version, mac, out))
        return true;
    out = sip_device_model();
    return false;
}
