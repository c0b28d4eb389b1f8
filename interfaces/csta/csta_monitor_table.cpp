/*
 * Owns the in-memory monitor table and declares its columns on first access through
 * csta_monitor_table, which the lookups here use.
 */
#include "interfaces/csta/csta_monitor_table.h"

#include "core/no_destroy.h"
#include "db/db_table.h"

namespace {
db_table& table_object() {
    // no_destroy keeps the table usable during process exit.
    static no_destroy<db_table> table{false};
    return table.value;
}
}  // namespace

db_table& csta_monitor_table() {
    // Runs once. The declaring function must use table_object, as calling csta_monitor_table would
    // re-enter this initialisation.
    static const bool declared = (csta_declare_monitor_columns(), true);
    (void)declared;
    return table_object();
}

void csta_declare_monitor_columns() {
    db_table& table = table_object();
    table.add_indexed_column(str("i"), true);
    table.add_indexed_column(str("u"), true);
    table.add_plain_column(str("d"));
    table.add_plain_column(str("m"));
}

id_set csta_monitors_of_account(int32_t account) { return csta_monitor_table().select(str("u"), str(account, 0)); }

str csta_monitor_session(int32_t monitor) { return csta_monitor_table().get(monitor, str("i")); }

str csta_monitor_table_statistics() { return csta_monitor_table().index_stats(); }
