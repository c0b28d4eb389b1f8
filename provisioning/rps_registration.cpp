#include "provisioning/rps_registration.h"

#include "accounts/account_names.h"
#include "core/split_join.h"
#include "db/schema.h"
#include "net/listening_ports.h"
#include "system/registry.h"

namespace {
bool rps_configured() {
    for (int setting : {setting_provuser, setting_provuser2, setting_provuser3, setting_provuser4, setting_provuser5,
                        setting_provuser6, setting_provuser9})
        if (!ctrl_read_registry(setting).empty()) return true;
    return false;
}

void call_rps(const str& operation, const str& mac, const str& domain, int32_t http, int32_t https) {
    auto hook = rps_script_services_to_install().js_rps;
    if (hook && rps_configured()) hook(operation, mac, domain, http, https);
}

void reset() { call_rps(str("reset"), str(), str(), 0, 0); }

// "add" for each row in ascending id order, as many times as `times` gives
// for the row.
template <class F>
void add_rows(const id_set& rows, F&& times) {
    db_table& macs = memory_table(table_id::macs);
    int32_t http = http_port_number(), https = https_port_number();
    for (int32_t row : rows) {
        int32_t n = times(row);
        if (n == 0) continue;
        str adr = macs.get(row, str("adr"));
        str name = domain_name(macs.get(row, str("domain")).to_int());
        for (int32_t i = 0; i < n; ++i) call_rps(str("add"), adr, name, http, https);
    }
}
}  // namespace

rps_script_services& rps_script_services_to_install() {
    static rps_script_services services;
    return services;
}

void rps_register_macs(int32_t domain, const str& macs, bool add) {
    for (const str& piece : split(macs, ' ')) {
        if (piece.empty()) continue;
        str mac = piece.to_upper();
        if (add)
            call_rps(str("add"), mac, domain_name(domain), http_port_number(), https_port_number());
        else
            call_rps(str("sub"), mac, str(), 0, 0);
    }
}

void rps_resync_macs() {
    reset();
    add_rows(memory_table(table_id::macs).all_rows(), [](int32_t) { return 1; });
}

void rps_resync_domain_macs(int32_t domain) {
    reset();
    add_rows(memory_table(table_id::macs).select(str("domain"), str(domain, 0)), [](int32_t) { return 1; });
}

void rps_resync_user_macs(int32_t domain, int32_t account) {
    reset();
    db_table& macs = memory_table(table_id::macs);
    add_rows(macs.select(str("domain"), str(domain, 0)), [&](int32_t row) {
        int32_t n = 0;
        for (const str& user : split(macs.get(row, str("user")), ' '))
            if (!user.empty() && user.to_int() == account) ++n;
        return n;
    });
}
