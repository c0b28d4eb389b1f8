#include "provisioning/pnp_users.h"

#include <map>

#include "accounts/account_kinds.h"
#include "accounts/account_names.h"
#include "accounts/account_setting_store.h"
#include "accounts/account_settings.h"
#include "core/clock.h"
#include "db/schema.h"
#include "net/ip_adr.h"
#include "provisioning/device_models.h"
#include "system/ipfilter.h"
#include "system/registry.h"

namespace {

uint64_t window_ns() {
    return static_cast<uint64_t>(ctrl_read_registry(setting_pnp_after).to_int()) * 60ULL * 1000000000ULL;
}

// True when the extension's window is open (its end not yet passed to the
// nearest second); it then moves to pnp_after minutes from now.
bool extend_open_window(int32_t account) {
    str open = get_account_setting(account, str("pnp_open"));
    if (open.empty()) return false;
    int64_t left_ns = static_cast<int64_t>(hex_to_u64(open) - clock_ns());
    if (left_ns < -500000000) return false;
    set_account_settings(account, str("pnp_open"), u64_to_hex(clock_ns() + window_ns()));
    return true;
}

}  // namespace

std::vector<int32_t> pnp_users_for_mac(int32_t domain, const str& mac, const str& address, bool authenticated,
                                       const str& user_agent) {
    if (mac.empty()) return {};
    db_table& macs = memory_table(table_id::macs);
    int row = macs.find(str("adr"), mac);
    if (!row) return {};
    device_model model;
    if (!user_agent.empty() && vendor_model_http(mac, user_agent, model) && !model.vendor.empty()) {
        macs.set(row, str("vendor"), model.vendor, db_write::silent);
        macs.set(row, str("model"), model.model, db_write::silent);
        macs.set(row, str("version"), model.version, db_write::notify);
    }
    std::vector<int32_t> extensions;
    str users = macs.get(row, str("user"));
    for (int i = 0; i < users.length();) {
        int end = i;
        while (end < users.length() && users.at(end) != ' ') ++end;
        int32_t account = users.substr(i, end - i).to_int();
        if (end > i && account_is_extension(account)) extensions.push_back(account);
        i = end + 1;
    }
    bool open = false;
    if (!authenticated)
        for (int32_t account : extensions) open = extend_open_window(account) || open;
    std::map<str, int32_t> by_name;
    for (int32_t account : extensions) {
        str name = account_name(account);
        if (authenticated) {
            by_name[name] = account;
        } else if (open) {
            by_name[name] = account;
            pnp_whitelist_peer(address, str("%s@%s (%s)", format_arg_str(name), format_arg_str(domain_name(domain)),
                                            format_arg_str(mac)));
        }
    }
    std::vector<int32_t> result;
    for (const auto& [name, account] : by_name) result.push_back(account);
    return result;
}

void pnp_whitelist_peer(const str& address, const str& comment) {
    ip_adr peer = ip_adr::from_bytes(address, 0);
    if (ipfilter_check(peer, ipfilter_transport::http) != ipfilter_verdict::none) return;
    int32_t length = address.length() * 8 + 16;
    int32_t seconds = ctrl_read_registry(setting_pnp_after).to_int() * 60;
    for (ipfilter_transport t : {ipfilter_transport::http, ipfilter_transport::sip_udp, ipfilter_transport::sip_stream})
        ipfilter_add_address(peer, length, true, t, seconds, comment);
}
