// The load of the table database at start and its start-up steps.
//
// Stand-in: nothing is loaded, checked or converted; the database load
// (settings registry and settings file, schema and tables, the corrupt-
// database test, repairs and upgrades), the recording-date check and the
// permission groups replace it.  A load that cannot go on ends the start
// with `fatal_start_error` (process.h).
#pragma once

// Loads the settings, the schema and every table, then runs the start-up
// checks of the database.
void load_database();
