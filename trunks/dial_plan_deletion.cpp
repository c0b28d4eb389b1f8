// Deleting dial plans and their rules.
#include "trunks/dial_plan_deletion.h"

#include "core/format.h"
#include "db/db_table.h"
#include "db/schema.h"

void delete_dial_plan_entries(int32_t plan) {
    // The rules hold their plan as text in "id"; the plan itself goes by row number.
    memory_table(table_id::dial_plan_entry).delete_where(str("id"), str("%d", format_arg_int(plan)));
    memory_table(table_id::dial_plan).delete_row(plan);
}

// `entry` is the rule's row number, not the plan in its "id".
void delete_dial_plan_entry(int32_t entry) { memory_table(table_id::dial_plan_entry).delete_row(entry); }
