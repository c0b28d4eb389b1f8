// Stand-in for the account settings of the account services over the table database.
#include "accounts/account_settings.h"

#include "db/schema.h"

namespace {
// The row of the account's type, or null when the account has none.
db_table* type_table(int32_t account, int32_t& row) {
    db_table& users = memory_table(table_id::users);
    if (account <= 0 || !users.exists(account)) return nullptr;
    str type = users.get(account, str("type"));
    if (!is_table_name(type)) return nullptr;
    row = users.get(account, str("id")).to_int();
    return &table_by_name(type);
}
}  // namespace

str get_account_setting(int32_t account, const str& column) {
    int32_t row = 0;
    db_table* table = type_table(account, row);
    if (!table) return str();
    str value = table->get(row, column);
    if (!value.empty()) return value;
    int32_t domain = memory_table(table_id::users).get(account, str("domain")).to_int();
    return memory_table(table_id::domains).get(domain, column);
}

void set_account_setting(int32_t account, const str& column, const str& value) {
    int32_t row = 0;
    db_table* table = type_table(account, row);
    if (table && table->exists(row)) table->set(row, column, value, db_write::notify);
}
