// The pending file deletions, as the database start-up runs them.
//
// Stand-in for the temporary file wipe list.
//
// Control half only.
#pragma once

// Deletes the file of every pending "wipers" row outside the context
// "record", then empties the table.
void run_pending_wipers();
