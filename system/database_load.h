// The load of the table database at start and its start-up steps.
//
// `load_database` brings the whole stored state of the control half into
// memory and makes it fit for use: settings file, schema and tables, the
// corrupt-database test, the log settings, the emptied call tables, the
// sanity checks and repairs (sanity_checks.h) and the runtime state
// (runtime_state.h).  It runs at start and again on a configuration restore
// or a failover takeover, then with `ctrl_run_mutex` held by the caller.
//
// The one stop it makes: when most of the enciphered mailbox PINs of the
// extensions do not decipher into text, the column cipher's key does not fit
// the stored tables.  The process then prints a line naming the switch that
// skips the test ("--ignore-corrupt") and exits with status 1.
#pragma once

#include <cstdint>

// Loads the settings, the schema and every table, then runs the start-up
// checks of the database.  Ends the process on a corrupt database.
void load_database();
// No call survives a load: deletes the legs and call objects (row files
// included) with their scheduled callbacks, and frees the call appearances
// that pointed to a removed leg.
void empty_call_tables();

// The verdict of the corrupt-database test over counted extensions: more
// than half of them bad (integer percent, truncated).  No extension passes.
bool pins_look_corrupt(int32_t rows, int32_t bad);
// Counts the extensions whose "mb_pin" is not well-formed UTF-8 and gives
// the verdict.
bool database_seems_corrupt();
// Prints the stop on standard output, notes it in the host's syslog and
// exits with status 1.
[[noreturn]] void stop_corrupt_database();
