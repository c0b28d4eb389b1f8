// Plug-and-play devices registered by their MAC address.
#include "accounts/device_registrations.h"

#include <map>

#include "channel/ctrl_posters.h"
#include "core/encoding.h"
#include "core/timer.h"
#include "db/schema.h"
#include "system/location_scope.h"

namespace {

struct device_registration {
    str user_agent;
    str call_id;
    str source;
    timeout expiry;
};

device_registration_services services;

std::map<str, device_registration>& devices() {
    static std::map<str, device_registration> map;
    return map;
}

void arm(const str& mac, device_registration& d, int32_t expiry) {
    d.expiry.callback(http_thread_queue, static_cast<int64_t>(expiry + 10) * 1000000000,
                      callback_argument(registration_expired_callback, mac));
}

}  // namespace

device_registration_services& device_registration_services_to_install() { return services; }

void send_check_sync_to_device(const str& call_id, const str& user_agent) {
    if (!services.check_sync_event) return;
    post_send_notify(call_id, services.check_sync_event(user_agent), str(), str());
}

bool is_leased_device(const str& user) {
    if (user.length() != 12 || user.at(0) == '+') return false;
    str bytes = hex_decode(user);
    return bytes.length() == 6 && services.dhcp_has_lease && services.dhcp_has_lease(bytes);
}

void note_device_registration(const str& mac, const str& call_id, const str& user_agent, const ip_adr& source,
                              int32_t expiry) {
    device_registration& d = devices()[mac];
    arm(mac, d, expiry);
    d.call_id = call_id;
    d.user_agent = user_agent;
    d.source = ip_bytes_to_string(source.address, true);
}

bool refresh_device_registration(const str& call_id, int32_t expiry) {
    bool found = false;
    for (auto& [mac, d] : devices()) {
        if (d.call_id != call_id) continue;
        found = true;
        arm(mac, d, expiry);
        check_sync_when_pending(mac, d.call_id, d.user_agent);
    }
    return found;
}

bool device_is_registered(const str& mac) { return devices().count(mac) != 0; }

bool resync_registered_device(const str& mac) {
    auto it = devices().find(mac);
    if (it == devices().end()) return false;
    send_check_sync_to_device(it->second.call_id, it->second.user_agent);
    return true;
}

void registration_expired_callback(const str& mac) {
    location_scope scope("Device registration expired");
    devices().erase(mac);
}

void check_sync_when_pending(const str& mac, const str& call_id, const str& user_agent) {
    db_table& macs = memory_table(table_id::macs);
    int32_t row = macs.find(str("adr"), mac);
    if (!row || macs.get(row, str("check-sync")) != "false") return;
    macs.set(row, str("check-sync"), str("true"), db_write::notify);
    send_check_sync_to_device(call_id, user_agent);
}

void reset_device_registrations() { devices().clear(); }
