// What the table database installs: its row files and its replication forms
// into the tables, and the cells of its memory tables into the time-zone
// code.  The folder's one record of what it installs; the wiring
// (app/wiring.cpp) calls it at start-up, lowest folder first, and so do tests
// that want these services without the folders above.
#pragma once

void install_db();
