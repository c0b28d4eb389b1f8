// Rows whose files could not be written, waiting for a write that succeeds.
//
// A row write that fails (a full disk, a failing device) has already been
// acknowledged to whoever changed the row: a phone got its 200, a web form
// its answer.  The row therefore stays queued in its table (its values in
// memory, dirty, or for a disk table the text of its file) together with a
// next-id file that could not be replaced, and the tables holding such
// rows are listed here.  `flush_unwritten_rows` is the flush pass that
// writes them: the tables call it as soon as one of their writes succeeds
// again, the keep-alive tick every 15 s, and every stop of the process
// before it ends.
//
// The pass is durable (core/file.h `durable_writes`): every file it
// replaces is synced before its rename, and every file it made and every
// folder it wrote into are synced once at the end of the pass.  It stops at the first write that
// fails, so a disk that is still full costs one failed write (and one log
// line) per pass, not one per waiting row.
//
// Everything here runs under `ctrl_run_mutex`, like the tables.
#pragma once

#include <cstdint>

class db_table;
class disk_table;

// The tables' own bookkeeping: a table with something waiting is listed,
// and a table that is destroyed leaves the list.
void note_unwritten(db_table& table);
void note_unwritten(disk_table& table);
void forget_unwritten(db_table& table);
void forget_unwritten(disk_table& table);

// True while some row or next-id file waits.
bool unwritten_rows_waiting();

// The flush pass; true when nothing waits any more.  A call made while a
// pass runs (a write of the pass that succeeds) does nothing.
bool flush_unwritten_rows();
