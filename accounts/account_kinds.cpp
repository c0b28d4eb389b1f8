#include "accounts/account_kinds.h"

#include <limits>

#include "accounts/account_lookup.h"
#include "accounts/registered_contacts.h"
#include "db/schema.h"
#include "sip/name_addr.h"

namespace {

db_table& ak_users() { return memory_table(table_id::users); }

bool is_kind(int32_t account, const char* kind) { return account != 0 && ak_users().get(account, str("type")) == kind; }

id_set without_disabled(const id_set& accounts) {
    id_set out;
    for (int account : accounts)
        if (!account_is_disabled(account)) out.insert(account);
    return out;
}

const str duration_blanks(" \t\r\n");

}  // namespace

bool account_is_extension(int32_t account) { return is_kind(account, "extensions"); }
bool account_is_attendant(int32_t account) { return is_kind(account, "attendants"); }
bool account_is_acd(int32_t account) { return is_kind(account, "acds"); }
bool account_is_hunt_group(int32_t account) { return is_kind(account, "hunts"); }
bool account_is_hoot(int32_t account) { return is_kind(account, "hoots"); }
bool account_is_orbit(int32_t account) { return is_kind(account, "orbits"); }
bool account_is_conference(int32_t account) { return is_kind(account, "conferences"); }
bool account_is_ivr_node(int32_t account) { return is_kind(account, "ivrnodes"); }
bool account_is_service_flag(int32_t account) { return is_kind(account, "srvflags"); }
bool account_is_calling_card(int32_t account) { return is_kind(account, "callingcards"); }
bool account_is_alert(int32_t account) { return is_kind(account, "alerts"); }

id_set select_enabled_accounts(const str& column, const str& value) {
    return without_disabled(ak_users().select(column, value));
}

id_set select_enabled_accounts2(const str& column1, const str& value1, const str& column2, const str& value2) {
    return without_disabled(ak_users().select2(column1, value1, column2, value2));
}

int32_t parse_duration(const str& text) {
    str t = text.trim_set(duration_blanks);
    if (t.empty()) return 0;
    int64_t factor = 1;
    switch (t.at(t.length() - 1)) {
        case 's': factor = 1; break;
        case 'm': factor = 60; break;
        case 'h': factor = 3600; break;
        case 'd': factor = 86400; break;
        case 'w': factor = 604800; break;
        default: factor = 0; break;
    }
    if (factor == 0) {
        factor = 1;
    } else {
        t = t.left(t.length() - 1).trim_set(duration_blanks);
    }
    int64_t seconds = static_cast<int64_t>(t.to_int()) * factor;
    constexpr int64_t lowest = std::numeric_limits<int32_t>::min(), highest = std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(seconds < lowest ? lowest : seconds > highest ? highest : seconds);
}

bool is_unknown_name_address(int32_t domain, const name_addr& address) {
    str user = address.uri().get_user();
    if (find_account(domain, user) != 0) return false;
    for (int i = 0; i < user.length(); ++i) {
        int c = user.at(i);
        if (c == '+' && i == 0) continue;
        if (c < '0' || c > '9') return true;
    }
    return user.length() <= 2;
}

int32_t typed_row_domain(int32_t row, const str& table) {
    int account = ak_users().find2(str("type"), table, str("id"), str(row, 0));
    return account ? ak_users().get(account, str("domain")).to_int() : 0;
}

int32_t count_domain_registrations(int32_t domain) {
    int64_t total = 0;
    for (int account : select_enabled_accounts(str("domain"), str(domain, 0)))
        if (account_is_extension(account)) total += get_registered_contacts(account).contacts.size();
    return static_cast<int32_t>(total);
}
