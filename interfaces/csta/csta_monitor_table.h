// The CSTA monitors: one row of an in-memory table per monitor that an
// application started, its row id the monitorCrossRefID the application
// sees.
//
// Columns: "i" the id of the application session that owns the monitor
// (its key in the web server's session map), "u" the monitored account,
// "d" the device text of the MonitorStart (every event of the monitor
// reports it), "m" the message of a PlayMessage that has started for the
// account and not yet been reported stopped.  "i" and "u" keep value
// indexes.  One session holds at most one monitor per account.
//
// The table has no name and no files: it starts empty with the process,
// its ids count up from 1 and are never reused within a run.  Its columns
// are declared when it is first used.
//
// Control half, under ctrl_run_mutex (the cell reads assert it).
#pragma once

#include <cstdint>

#include "core/id_set.h"
#include "core/str.h"

class db_table;

db_table& csta_monitor_table();
// Declares the four columns (again: no change).
void csta_declare_monitor_columns();
// The monitors of an account, through the index on "u".
id_set csta_monitors_of_account(int32_t account);
// The session id that owns the monitor; empty when there is no such row.
str csta_monitor_session(int32_t monitor);
// The table's statistics, the memory report's member "csta_sessions".
str csta_monitor_table_statistics();
