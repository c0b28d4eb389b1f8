// What the accounts install in the folders below them: the account lookups
// of the table database, the account settings of the time-zone code, the
// removals and account settings of the database start-up, and the account
// lookups and settings of the daily maintenance, and the domain of a TLS
// server name.  The folder's one record
// of what it installs; the wiring (app/wiring.cpp) calls it at start-up.
#pragma once

void install_accounts();
