// The list of new devices: desk phones not yet assigned to an account, as
// the DHCP monitor, HTTP provisioning requests and SIP ua-profile
// subscriptions observe them, keyed by the raw MAC bytes.  It holds at most
// 256 entries; a full list is neither extended nor refreshed (except that a
// DHCP renewal re-arms a listed device's expiry).  Setting list_new_macs
// "false" stops every path from adding or updating.  Each entry expires on
// the control timer queue: 7 days after its last HTTP or SIP observation,
// or after the DHCP lease time (never for a request without one).  Every
// change sends {"prov":"true"} to each WebSocket client.  The list lives in
// memory only.
//
// Control half, under `ctrl_run_mutex`.
#pragma once

#include <cstdint>
#include <map>

#include "core/str.h"
#include "core/timer.h"
#include "provisioning/device_models.h"

struct new_device {
    str mac;       // raw bytes, the key
    str ip;        // raw address bytes (4 or 16)
    str hostname;  // DHCP option 12
    str vci;       // DHCP vendor class (option 60, else the product class of option 125)
    str vendor;
    str model;
    str version;
    str url;  // provisioning URL template of the model script (SIP only)
    bool url_checked = false;
    bool notify = false;   // send the URL even to an assigned device
    bool contact = false;  // send it to the subscription's Contact
    timeout expiry;
};
using new_device_map = std::map<str, new_device>;

constexpr int32_t new_device_limit = 256;
constexpr int32_t new_device_lifetime_s = 604800;

// A device fetched a provisioning file over HTTP: MAC as hexadecimal text
// (either case), its User-Agent and address bytes.  Listed when the model
// script names a vendor for it.
void remember_new_device(const str& mac, const str& user_agent, const str& address);
// A device that a provisioning request revealed, with the script's model:
// MAC as hexadecimal text (either case), address bytes.  Makes or
// overwrites its entry for 7 days unless the MAC is six zero bytes (the
// caller checked the room).
void list_requesting_device(const str& mac, const device_model& m, const str& address);
// A device subscribed to ua-profile: source address text, MAC (12
// upper-case hex digits), and the subscription's vendor, model and version.
// Listed, and sent the script's provisioning URL when it has one.
void sip_device_seen(const str& address, const str& mac, const str& vendor, const str& model, const str& version);
// Vendor, model and version of a listed device (MAC as hexadecimal text).
bool new_device_lookup(const str& mac, str& vendor, str& model, str& version);
// Whether the raw MAC is listed.
bool is_new_device(const str& mac_bytes);
// Takes the raw MAC off the list (its expiry, or its assignment to an
// account).
void forget_new_device(const str& mac_bytes);
// {"prov":"true"} to every WebSocket client, in connection order.
void notify_new_devices_changed();

// Whether another entry may be made: list_new_macs is not "false" and the
// list holds fewer than 256 entries.
bool new_device_room();
// Makes or finds the entry of the raw MAC (the caller checked the room).
new_device& new_device_entry(const str& mac_bytes);
// Arms the entry's expiry to fire after that many seconds.
void arm_new_device_expiry(new_device& entry, uint64_t seconds);

// The list, for the administration interface and the memory report.
const new_device_map& new_devices();
void reset_new_devices_for_test();
