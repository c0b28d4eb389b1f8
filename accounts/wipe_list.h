// The wipe list: audio files that live only as long as one activity (the
// recording a paging group plays, audio a conference records for itself).
// Each file is entered in table "wipers" under a context naming its
// activity; the activity wipes its context when it ends, and start-up
// sweeps whatever a stopped process left behind, sparing the context
// "record".
//
// A row goes at once; the file itself is deleted later by the server
// half's file thread, which refuses names outside the working directory.
// A file that is already gone costs nothing.
//
// Control half only, under `ctrl_run_mutex`.
#pragma once

#include <cstdint>

#include "core/str.h"

// Enters the file under the context, or moves an already entered file
// there (the row keeps its first domain).  One row per file name.
void register_wipe_file(int32_t domain, const str& context, const str& name);
// Deletes every file entered under the context, and its row, in row order.
void wipe_files_of_context(const str& context);
// At start, before any call runs: deletes the file of every row outside
// the context "record", then empties the table.
void sweep_wipe_list();
