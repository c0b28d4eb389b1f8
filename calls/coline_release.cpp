// Stand-in for the call routing's release of call appearances.
#include "calls/coline_release.h"

#include "db/schema.h"

void release_colines_of_leg(int32_t leg) {
    if (leg <= 0) return;
    db_table& colines = memory_table(table_id::colines);
    for (int id : colines.select(str("leg"), str(leg, 0))) {
        for (const char* column : {"user", "ts", "leg"}) colines.set(id, str(column), str(), db_write::none);
        colines.write_row(id, true);
    }
}
