#include "rest/caller_id_policy.h"

#include "accounts/account_kinds.h"
#include "accounts/account_names.h"
#include "accounts/caller_id_lists.h"
#include "accounts/number_form.h"
#include "db/schema.h"

bool caller_id_policy_allows(int32_t domain, int32_t account, const str& number) {
    str policy = memory_table(table_id::domains).get(domain, str("anipolicy"));
    db_table& users = memory_table(table_id::users);
    if (policy == "ani") return true;
    if (policy == "nanpa") return number.length() == 12 && number.left(2) == "+1";
    if (policy == "own") return ani_list_contains(domain, users.get(account, str("ani")), number);
    if (!(policy == "domain")) return false;
    if (ani_list_contains(domain, memory_table(table_id::domains).get(domain, str("ani")), number)) return true;
    for (int32_t extension : select_enabled_accounts2(str("domain"), str(domain, 0), str("type"), str("extensions")))
        if (ani_list_contains(domain, users.get(extension, str("ani")), number)) return true;
    return false;
}

bool user_setting_allowed(int32_t account, const str& name, const str& value) {
    if (!(name == "ani")) return true;
    int32_t domain = account_domain(account);
    // Separators as typed are dropped, like in the stored lists.
    str number = value.contains_char(';') ? value.left(value.find_char(';')) : value;
    return caller_id_policy_allows(domain, account, normalize_number(domain, number));
}
