// Stand-in for the account lookups of the account services.
#include "accounts/account_lookup.h"

#include "db/schema.h"

int32_t find_domain(const str& name) {
    str lower = name.to_lower();
    int alias = memory_table(table_id::domain_alias).find(str("name"), lower);
    if (alias) return memory_table(table_id::domain_alias).get(alias, str("domain")).to_int();
    return memory_table(table_id::domains).find(str("name"), lower);
}

int32_t find_account(int32_t domain, const str& name) {
    db_table& aliases = memory_table(table_id::user_alias);
    int alias = aliases.find2(str("domain"), str(domain, 0), str("name"), name.to_lower());
    if (!alias) return 0;
    int32_t account = aliases.get(alias, str("user")).to_int();
    if (memory_table(table_id::users).get(account, str("disabled")) == "true") return 0;
    return account;
}

int32_t find_account_by_address(const str& address) {
    int at = address.find_char('@');
    if (at < 0) return 0;
    int32_t domain = find_domain(address.mid(at + 1));
    if (!domain) return 0;
    return find_account(domain, address.left(at));
}

bool account_is_service_flag(int32_t account) {
    return account > 0 && memory_table(table_id::users).get(account, str("type")) == "srvflags";
}

int32_t typed_row_domain(int32_t row, const str& table) {
    db_table& users = memory_table(table_id::users);
    int account = users.find2(str("type"), table, str("id"), str(row, 0));
    return account ? users.get(account, str("domain")).to_int() : 0;
}
