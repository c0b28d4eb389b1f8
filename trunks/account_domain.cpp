// Stand-in for the account names and addresses of the trunk and dial-plan code.
#include "trunks/account_domain.h"

#include "db/schema.h"

int32_t account_domain(int32_t account) {
    if (account <= 0) return 0;
    db_table& users = memory_table(table_id::users);
    int32_t domain = users.get(account, str("domain")).to_int();
    if (domain) return domain;
    int32_t alias = users.get(account, str("alias")).to_int();
    domain = memory_table(table_id::user_alias).get(alias, str("domain")).to_int();
    // Only an existing row learns its domain: a write would create a row.
    if (domain && users.exists(account)) users.set(account, str("domain"), str(domain, 0), db_write::notify);
    return domain;
}

str account_name(int32_t account) {
    db_table& users = memory_table(table_id::users);
    if (account <= 0 || !users.exists(account)) return str();
    return memory_table(table_id::user_alias).get(users.get(account, str("alias")).to_int(), str("name"));
}

str account_address(int32_t account) {
    str domain = memory_table(table_id::domains).get(account_domain(account), str("name"));
    return account_name(account) + str("@") + domain;
}
