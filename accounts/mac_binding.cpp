#include "accounts/mac_binding.h"

#include "accounts/account_change_services.h"
#include "accounts/account_kinds.h"
#include "accounts/account_names.h"
#include "accounts/mac_account_index.h"
#include "accounts/phone_resync.h"
#include "core/decimal.h"
#include "core/encoding.h"
#include "core/random.h"
#include "core/split_join.h"
#include "db/schema.h"

namespace {

db_table& macs() { return memory_table(table_id::macs); }
const account_change_services& services() { return account_change_services_to_install(); }

void register_at_vendors(int32_t domain, const str& mac, bool add) {
    if (services().rps_register_macs) services().rps_register_macs(domain, mac, add);
}

void end_lease(const str& mac) {
    str bytes = hex_decode(mac);
    if (bytes.length() == 6 && services().expire_mac_lease) services().expire_mac_lease(bytes);
}

// Stores a changed list of a phone that stays, and tells the index.
void store_users(int32_t phone, const str& old_list, std::set<str>& ids) {
    keep_extension_ids(ids);
    str list = join_set_blank(ids);
    macs().set(phone, str("user"), list, db_write::notify);
    update_mac_account_index(phone, old_list, list);
}

bool unbind(int32_t account, int32_t domain, const std::set<str>& wanted) {
    bool changed = false;
    for (int phone : macs_of_account(account)) {
        if (!macs().exists(phone)) continue;
        str mac = macs().get(phone, str("adr"));
        if (wanted.count(mac)) continue;
        str old_list = macs().get(phone, str("user"));
        std::set<str> ids = split_words_to_set(old_list, ' ');
        ids.erase(decimal(account));
        changed = true;
        if (!ids.empty()) {
            store_users(phone, old_list, ids);
            continue;
        }
        register_at_vendors(domain, mac, false);
        macs().delete_row(phone);
        end_lease(mac);
        update_mac_account_index(phone, old_list, str());
    }
    return changed;
}

// A phone whose first account is an extension of another domain.
bool held_by_other_domain(const std::set<str>& ids, int32_t domain) {
    int32_t first = ids.begin()->to_int();
    return account_is_extension(first) && account_domain(first) != domain;
}

bool bind(int32_t account, int32_t domain, const std::set<str>& wanted) {
    bool changed = false;
    str id = decimal(account);
    for (const str& mac : wanted) {
        int32_t phone = macs().find(str("adr"), mac);
        str old_list = macs().get(phone, str("user"));
        std::set<str> ids = split_words_to_set(old_list, ' ');
        if (!ids.empty() && (ids.count(id) || held_by_other_domain(ids, domain))) continue;
        changed = true;
        if (phone) {
            ids.insert(id);
            store_users(phone, old_list, ids);
        } else {
            phone = macs().new_row(false);
            macs().set(phone, str("adr"), mac, db_write::none);
            macs().set(phone, str("pass"), random_alnum(16), db_write::none);
            macs().set(phone, str("domain"), decimal(domain), db_write::none);
            macs().set(phone, str("user"), id, db_write::notify);
            update_mac_account_index(phone, str(), id);
        }
        register_at_vendors(domain, mac, true);
    }
    return changed;
}

}  // namespace

str normalize_mac_address(const str& text) {
    str mac = text.to_upper().replace_all(str(":"), str());
    return mac.length() == 12 ? mac : str();
}

void keep_extension_ids(std::set<str>& ids) {
    for (auto it = ids.begin(); it != ids.end();) {
        if (account_is_extension(it->to_int()))
            ++it;
        else
            it = ids.erase(it);
    }
}

bool set_user_mac_addresses(int32_t account, int32_t domain, const std::set<str>& addresses) {
    std::set<str> wanted;
    for (const str& text : addresses) {
        str mac = normalize_mac_address(text);
        if (!mac.empty()) wanted.insert(mac);
    }
    bool changed = unbind(account, domain, wanted);
    if (bind(account, domain, wanted)) changed = true;
    resync_account_phones(account);
    return changed;
}
