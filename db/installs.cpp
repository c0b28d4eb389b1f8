/*
 * Connects the tables and the time-zone code to their services; the row-file hooks are replaced
 * whole, the replication hooks member by member.
 */
#include "db/installs.h"

#include "core/time_zone.h"
#include "db/db_table.h"
#include "db/row_file.h"
#include "db/row_references.h"
#include "db/schema.h"

void install_db() {
    db_row_file_hooks_to_install() = row_file_services();
    db_replication_hooks& replication = db_replication_hooks_to_install();
    replication.replicate_row = replicate_row;
    replication.replicate_row_deleted = replicate_deleted_row;
    set_time_zone_table_reader(table_cell);
}
