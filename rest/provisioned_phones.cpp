#include "rest/provisioned_phones.h"

#include <set>
#include <vector>

#include "accounts/account_lookup.h"
#include "accounts/account_names.h"
#include "accounts/device_registrations.h"
#include "accounts/mac_account_index.h"
#include "accounts/mac_binding.h"
#include "core/encoding.h"
#include "core/json.h"
#include "core/log.h"
#include "core/random.h"
#include "core/setting_list.h"
#include "core/split_join.h"
#include "db/schema.h"
#include "net/ip_adr.h"
#include "provisioning/new_devices.h"
#include "provisioning/rps_registration.h"
#include "rest/rest_access.h"
#include "rest/rest_answers.h"
#include "system/registry.h"
#include "web/classic/account_actions.h"
#include "web/http/request_author.h"
#include "web/http_request.h"

namespace {

constexpr int provisioning_password_length = 16;

db_table& macs() { return memory_table(table_id::macs); }

// The bound accounts of a blank-separated id list, as JSON strings; empty
// pieces and ids without an account are skipped.
std::vector<str> bound_addresses(const str& ids) {
    std::vector<str> addresses;
    for (const str& id : split(ids, ' '))
        if (id.to_int() > 0 && memory_table(table_id::users).exists(id.to_int()))
            addresses.push_back(str("%j", format_arg_str(account_address(id.to_int()))));
    return addresses;
}

str seen_phone(const new_device& phone) {
    const str mac = hex_encode(phone.mac, true);
    const int32_t row = macs().find(str("adr"), mac);
    const std::vector<str> assigned = row > 0 ? bound_addresses(macs().get(row, str("user"))) : std::vector<str>();
    return str("{\"vendor\":%j,\"model\":%j,\"version\":%j,\"mac\":%j,\"ip\":%j,\"hostname\":%j,\"vci\":%j,"
               "\"assigned\":%j,\"provisional\":%j}",
               format_arg_str(phone.vendor), format_arg_str(phone.model), format_arg_str(phone.version),
               format_arg_str(mac), format_arg_str(ip_bytes_to_string(phone.ip, true)), format_arg_str(phone.hostname),
               format_arg_str(phone.vci), format_arg_list(assigned), format_arg_bool(device_is_registered(mac)));
}

void list_phones(http_request& c) {
    if (ctrl_read_registry(setting_list_new_macs) == "false") {
        std::vector<str> seen;
        for (const auto& [mac, phone] : new_devices()) seen.push_back(mac);
        for (const str& mac : seen) forget_new_device(mac);
    }
    std::vector<str> items;
    for (const auto& [mac, phone] : new_devices())
        if (!phone.vendor.empty()) items.push_back(seen_phone(phone));
    rest_answer_json(c, str("%j", format_arg_list(items)));
}

// False when a row of another domain holds the MAC (logged).
bool mac_free_here(http_request& c, const str& mac, int32_t domain, const id_set& rows) {
    for (int32_t row : rows) {
        const int32_t owner = macs().get(row, str("domain")).to_int();
        if (owner == domain) continue;
        if (rest_is_system_admin(c))
            log_message(log_category::webserver, 4,
                        str("MAC %s is already used in tenant %s", format_arg_str(mac),
                            format_arg_str(domain_name(owner))));
        else
            log_message(log_category::webserver, 4,
                        str("MAC %s is already used in another tenant", format_arg_str(mac)));
        return false;
    }
    return true;
}

void set_model(int32_t row, const json_value& request) {
    macs().set(row, str("vendor"), request.get_string(str("vendor")), db_write::none);
    macs().set(row, str("model"), request.get_string(str("model")), db_write::none);
    macs().set(row, str("version"), request.get_string(str("version")), db_write::notify);
}

// Stores the binding of the MAC to the account in the domain's row.
void store_binding(const str& mac, int32_t domain, int32_t account, const json_value& request) {
    db_table& m = macs();
    id_set rows = m.select(str("adr"), mac);
    if (rows.size() > 1) {
        for (int32_t row : rows) {
            update_mac_account_index(row, m.get(row, str("user")), str());
            m.delete_row(row);
        }
        rows.clear();
    }
    if (rows.size() == 1) {
        const int32_t row = *rows.begin();
        const str old_list = m.get(row, str("user"));
        std::set<str> ids;
        for (const str& id : split(old_list, ' '))
            if (!id.empty()) ids.insert(id);
        ids.insert(str(account, 0));
        const str new_list = join_set(ids, ' ');
        m.set(row, str("user"), new_list, db_write::none);
        set_model(row, request);
        update_mac_account_index(row, old_list, new_list);
        return;
    }
    const int32_t row = m.new_row(false);
    m.set(row, str("adr"), mac, db_write::none);
    m.set(row, str("pass"), random_alnum(provisioning_password_length), db_write::none);
    m.set(row, str("macpin"), request.get_string(str("pin")), db_write::none);
    m.set(row, str("user"), str(account, 0), db_write::none);
    m.set(row, str("domain"), str(domain, 0), db_write::none);
    set_model(row, request);
    update_mac_account_index(row, str(), str(account, 0));
}

void bind_phone(http_request& c, const str& body) {
    const json_value request(body);
    const int32_t domain = find_domain(request.get_string(str("domain")));
    const int32_t account = domain > 0 ? find_account(domain, request.get_string(str("extension"))) : 0;
    if (!rest_is_domain_admin(c, domain)) return rest_answer_denied(c);
    const str typed = request.get_string(str("mac"));
    if (typed.empty() || account <= 0) return rest_answer_json(c, str("true"));
    const str mac = normalize_mac_address(typed);
    if (mac.empty()) {
        log_message(log_category::webserver, 4, str("MAC %s is not a MAC address", format_arg_str(typed)));
        return rest_answer_json(c, str("false"));
    }
    if (!mac_free_here(c, mac, domain, macs().select(str("adr"), mac))) return rest_answer_json(c, str("false"));
    store_binding(mac, domain, account, request);
    const int32_t minutes = ctrl_read_registry(setting_pnp_duration).to_int();
    open_plug_and_play(account, minutes > 0 ? minutes : 10, request_author(c));
    rps_register_macs(domain, mac, true);
    resync_registered_device(mac);
    rest_answer_json(c, str("true"));
}

}  // namespace

void rest_system_prov_phones(http_request& c, const str& method, const str& body) {
    if (method == "GET") {
        return list_phones(c);
    }
    if (method == "POST" || method == "PUT") return bind_phone(c, body);
    log_domain_message(log_category::webserver, 4, c.domain_id, "REST: Unsupported call for domain admins");
    rest_answer_not_found(c);
}
