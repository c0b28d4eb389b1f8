// Stand-in for the storing of account settings with their checks and side effects.
#include "accounts/account_setting_store.h"

#include "db/schema.h"

void set_account_setting(int32_t account, const str& column, const str& value) {
    db_table& users = memory_table(table_id::users);
    if (account <= 0 || !users.exists(account)) return;
    str type = users.get(account, str("type"));
    if (!is_table_name(type)) return;
    int32_t row = users.get(account, str("id")).to_int();
    db_table& table = table_by_name(type);
    if (table.exists(row)) table.set(row, column, value, db_write::notify);
}
