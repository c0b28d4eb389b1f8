// What the trunk code installs in the folders below it: an account's domain
// and name for the table database, the time-zone code, the permission
// groups and the daily maintenance, and an account's address for the
// database start-up.  The folder's one record of what it installs; the
// wiring (app/wiring.cpp) calls it at start-up.
#pragma once

void install_trunks();
