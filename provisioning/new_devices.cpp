/*
 * Keeps an in-memory list of devices that announced themselves, keyed by the decoded MAC bytes.
 * Web requests enter through remember_new_device, which identifies the model first, and SIP
 * devices through sip_device_seen, which may also answer with a provisioning URL. A timer armed
 * for an entry removes it through forget_new_device. Web clients are told that the list changed
 * and get no content with the notice.
 */
#include "provisioning/new_devices.h"

#include <algorithm>

#include "apps/notices/notice_services.h"
#include "channel/ctrl_posters.h"
#include "core/clock.h"
#include "core/encoding.h"
#include "core/variable_text.h"
#include "db/schema.h"
#include "net/host_address.h"
#include "net/ip_adr.h"
#include "provisioning/device_models.h"
#include "system/control_loop.h"
#include "system/location_scope.h"
#include "system/registry.h"

namespace {

new_device_map list;

// The explicit length is needed because a plain C string would end at the first zero byte.
const str six_zero_bytes("\0\0\0\0\0\0", 6);

// Listing is on unless the setting is exactly "false", so an empty setting leaves it on.
bool listing_on() { return ctrl_read_registry(setting_list_new_macs) != "false"; }

void set_model(new_device& entry, const device_model& m) {
    entry.vendor = m.vendor;
    entry.model = m.model;
    entry.version = m.version;
}

// "address" or "address:port" with the own web listener's port, the port
// left out when it is 0 or the scheme's default.
str web_address(const str& own, int32_t port, int32_t default_port) {
    // Port 8080 with default 80 appends ":8080"; port 80 or 0 leaves the bare address.
    if (port == 0 || port == default_port) return own;
    return str("%s:%d", format_arg_str(own), format_arg_int(port));
}

// The model script's provisioning URL to the subscribing device.
void send_provisioning_url(const new_device& entry, const str& device, const str& mac) {
    str own = ip_bytes_to_string(get_ip_adr(device), true);
    variable_map variables;
    variables[str("ip")] = own;
    variables[str("mac")] = mac;
    variables[str("http")] = web_address(own, get_http_port(0, device), 80);
    variables[str("https")] = web_address(own, get_http_port(1, device), 443);
    // The URL travels in the message that ends the device's subscription, with ip, mac, http and
    // https filled in for this device.
    post_terminate_subscription(mac, expand_variables(entry.url, variables), entry.contact);
}

}  // namespace

bool new_device_room() { return listing_on() && static_cast<int32_t>(list.size()) < new_device_limit; }

new_device& new_device_entry(const str& mac_bytes) {
    // Creates the entry when the MAC is new and otherwise returns the existing one. It doesn't
    // check the limit, so callers test new_device_room beforehand.
    new_device& entry = list[mac_bytes];
    entry.mac = mac_bytes;
    return entry;
}

void arm_new_device_expiry(new_device& entry, uint64_t seconds) {
    // Longer leases than the timer's longest delay wait that delay.
    uint64_t longest = static_cast<uint64_t>(max_timer_delay_ns) / 1000000000;
    // The limit is applied before the multiplication, which keeps the nanosecond value within the
    // signed range; 60 seconds become 60000000000. The callback carries the MAC bytes, not the
    // entry, and looks the entry up again when it fires.
    entry.expiry.callback(http_thread_queue, static_cast<int64_t>(std::min(seconds, longest) * 1000000000),
                          callback_argument(forget_new_device, entry.mac));
}

void remember_new_device(const str& mac, const str& user_agent, const str& address) {
    if (user_agent.empty() || !new_device_room()) return;
    device_model m;
    vendor_model_http(mac, user_agent, m);
    // A device whose vendor isn't recognized from the user agent is not listed.
    if (!m.vendor.empty()) list_requesting_device(mac, m, address);
}

void list_requesting_device(const str& mac, const device_model& m, const str& address) {
    str bytes = hex_decode(mac);
    // An all-zero MAC identifies no device, and unrelated devices would share one entry.
    if (bytes == six_zero_bytes) return;
    new_device& entry = new_device_entry(bytes);
    set_model(entry, m);
    entry.ip = address;
    // Runs on every request, so the lifetime is armed again for a device already listed.
    arm_new_device_expiry(entry, new_device_lifetime_s);
    notify_new_devices_changed();
}

void sip_device_seen(const str& address, const str& mac, const str& vendor, const str& model, const str& version) {
    if (!new_device_room()) return;
    str bytes = hex_decode(mac);
    str device = parse_ip_address(address);
    auto it = list.find(bytes);
    // The first sighting stores the model as the device reported it; the script's answer below may
    // replace it. The lifetime is armed here only on insertion, not on later sightings.
    if (it == list.end()) {
        new_device& entry = new_device_entry(bytes);
        set_model(entry, device_model{vendor, model, version});
        entry.ip = device;
        arm_new_device_expiry(entry, new_device_lifetime_s);
        it = list.find(bytes);
    }
    new_device& entry = it->second;
    if (!entry.url_checked) {
        // Set before the script is asked, so an entry is checked once even when the script has no
        // answer.
        entry.url_checked = true;
        sip_device_model answer;
        if (vendor_model_sip(vendor, model, version, mac, answer)) {
            set_model(entry, answer.device);
            entry.url = answer.url;
            entry.notify = answer.notify;
            entry.contact = answer.contact;
            notify_new_devices_changed();
        }
    }
    if (entry.url.empty()) return;
    // A device that already has a macs row gets the URL only when the script asked for
    // notification; a device without a row gets it each time it reaches this point.
    if (entry.notify || !memory_table(table_id::macs).find(str("adr"), mac)) send_provisioning_url(entry, device, mac);
}

bool new_device_lookup(const str& mac, str& vendor, str& model, str& version) {
    // Takes the MAC as hex text, while is_new_device and forget_new_device expect the decoded
    // bytes. The output strings keep their values when the result is false.
    auto it = list.find(hex_decode(mac));
    if (it == list.end()) return false;
    vendor = it->second.vendor;
    model = it->second.model;
    version = it->second.version;
    return true;
}

bool is_new_device(const str& mac_bytes) { return list.contains(mac_bytes); }

void forget_new_device(const str& mac_bytes) {
    location_scope scope("MAC lease expires");
    // Clients are notified only if an entry was really removed, so a call for a MAC already gone
    // does nothing.
    if (list.erase(mac_bytes) != 0) notify_new_devices_changed();
}

void notify_new_devices_changed() {
    auto send = notice_hooks().send_websocket_text;
    // Without an installed sender the notice is dropped, and the list works on without it.
    if (!send) return;
    const str frame("{\"prov\":\"true\"}");
    for (const web_client& client : websocket_clients()) send(client.connection, frame);
}

const new_device_map& new_devices() { return list; }

void reset_new_devices_for_test() { list.clear(); }
