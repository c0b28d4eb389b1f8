// The list of the described tables (described_fields.h).
#include "rest/descriptors_tool/described_fields.h"

std::span<const described_table> described_tables() {
    static const described_table tables[] = {
        {table_id::domains, domains_fields},
        {table_id::users, users_fields},
        {table_id::extensions, extensions_fields},
        {table_id::attendants, attendants_fields},
        {table_id::callingcards, callingcards_fields},
        {table_id::hunts, hunts_fields},
        {table_id::hoots, hoots_fields},
        {table_id::srvflags, srvflags_fields},
        {table_id::ivrnodes, ivrnodes_fields},
        {table_id::alerts, alerts_fields},
        {table_id::acds, acds_fields},
        {table_id::conferences, conferences_fields},
        {table_id::orbits, orbits_fields},
        {table_id::colines, colines_fields},
        {table_id::trunks, trunks_fields},
        {table_id::dial_plan, dial_plan_fields},
        {table_id::dial_plan_entry, dial_plan_entry_fields},
        {table_id::admins, admins_fields},
        {table_id::locations, locations_fields},
        {table_id::adrbook, adrbook_fields},
    };
    return tables;
}
