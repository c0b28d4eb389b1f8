// What the model script says about a device: its vendor, model and version
// from what each kind of request reveals (the HTTP User-Agent, the DHCP
// vendor class and host name, the parameters of a SIP ua-profile
// subscription).  The script engine installs these at start-up; until then
// every lookup gives nothing, as for a system without a model script.
//
// Control half, under `ctrl_run_mutex`.
#pragma once

#include "core/str.h"

struct device_model {
    str vendor;
    str model;
    str version;
};

// The script's answer to a ua-profile subscription: the device's model and
// the provisioning URL to send it, and whether to send it even to an
// assigned device (`notify`) and to the subscription's Contact (`contact`).
struct sip_device_model {
    device_model device;
    str url;
    bool notify = false;
    bool contact = false;
};

struct device_model_services {
    // MAC (hexadecimal text) and User-Agent; false when the script gave no
    // answer.
    bool (*js_get_vendor_model_http)(const str& mac, const str& user_agent, device_model& out) = nullptr;
    // MAC (upper-case hexadecimal), vendor class, host name and address text.
    bool (*js_get_vendor_model_dhcp)(const str& mac, const str& vendor_class, const str& host_name, const str& address,
                                     device_model& out) = nullptr;
    // Vendor, model and version of the subscription, and the MAC.
    bool (*js_get_vendor_model_sip)(const str& vendor, const str& model, const str& version, const str& mac,
                                    sip_device_model& out) = nullptr;
};
device_model_services& device_model_services_to_install();

// The lookups: empty fields (and false) without a script or an answer.
bool vendor_model_http(const str& mac, const str& user_agent, device_model& out);
bool vendor_model_dhcp(const str& mac, const str& vendor_class, const str& host_name, const str& address,
                       device_model& out);
bool vendor_model_sip(const str& vendor, const str& model, const str& version, const str& mac, sip_device_model& out);
