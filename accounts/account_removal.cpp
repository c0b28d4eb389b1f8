// Stand-in for the removals of the account services.
#include "accounts/account_removal.h"

#include "core/decimal.h"
#include "core/format.h"
#include "core/log.h"
#include "db/schema.h"

namespace {
db_table& table(table_id id) { return memory_table(id); }
}  // namespace

void delete_user(int32_t account) {
    db_table& users = table(table_id::users);
    if (account <= 0 || !users.exists(account)) return;
    str type = users.get(account, str("type"));
    if (is_table_name(type)) table_by_name(type).delete_row(users.get(account, str("id")).to_int());
    table(table_id::user_alias).delete_where(str("user"), decimal(account));
    table(table_id::messages).delete_where(str("user"), decimal(account));
    users.delete_row(account);
    log_message(log_category::config, 1, "Deleted user with id %d", format_arg_int(account));
}

void delete_user_alias(int32_t alias) {
    db_table& aliases = table(table_id::user_alias);
    db_table& users = table(table_id::users);
    if (!aliases.exists(alias)) return;
    log_message(log_category::config, 1, "Deleting user with alias %s",
                format_arg_str(aliases.get(alias, str("name"))));
    int32_t account = aliases.get(alias, str("user")).to_int();
    aliases.delete_row(alias);
    if (!users.exists(account) || users.get(account, str("alias")).to_int() != alias) return;
    int32_t next = aliases.find(str("user"), decimal(account));
    if (next == 0) {
        delete_user(account);
        return;
    }
    users.set(account, str("alias"), decimal(next), db_write::none);
    users.set(account, str("domain"), aliases.get(next, str("domain")), db_write::none);
    users.write_row(account, true);
}
