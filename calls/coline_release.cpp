#include "calls/coline_release.h"

#include "db/schema.h"
#include "system/database_services.h"

void release_colines_of_leg(int32_t leg) {
    if (leg <= 0) return;
    db_table& colines = memory_table(table_id::colines);
    for (int id : colines.select(str("leg"), str(leg, 0))) {
        for (const char* column : {"user", "ts", "leg"}) colines.set(id, str(column), str(), false, false);
        colines.write_row(id, true);
    }
}

void install_call_start_services() { database_services_to_install().release_colines_of_leg = release_colines_of_leg; }
