// The start-up checks and repairs of the stored tables.
//
// `database_sanity_checks` runs once per database load, after the tables are
// loaded and the call tables emptied, and before anything else uses them.  It
// deletes rows whose owner no longer exists (through the owners' delete
// operations, so dependent rows and files go too), merges duplicate phone
// (MAC) rows, fills in defaults that older data lacks (star codes,
// provisioning credentials, trunk header templates, fresh secrets where a
// stored one is unusable), moves data that older versions kept elsewhere
// (legacy settings, personal greetings, dial plans) and runs the one-time
// upgrades of the data version (setting `version`, a.b.c read as
// a*100 + b*10 + c), each of which raises the version so that it runs once.
//
// The extensions' state of the previous run goes: their active calls, and
// their pairing windows unless a stop by signal left the clocks that carry
// a window's end into this run (system/location_scope.h).
//
// Every removal is logged with what it removed.  On a consistent database
// nothing is written.  Control half only: during start-up, or with
// `ctrl_run_mutex` held on a restart or failover takeover.
#pragma once

#include <cstdint>

#include "core/str.h"

void database_sanity_checks();

// Deletes the rows of an account table that no "users" row of that type
// names, and the accounts of that type whose row is missing.
void check_account_table(const str& table, const str& type);

// The default header templates of a trunk: "hru" "{request-uri}", "hf"
// "{from}", "ht" "{to}", the other header columns empty; one row write.
void set_default_trunk_headers(int32_t trunk);

// The data version of a version text: "5.1.0" gives 510, "" gives 0.
int32_t data_version(const str& version);
