// What the accounts install in the folders below them: the account lookups,
// names and domains of the table database, the account settings and domains
// of the time-zone code, the removals, account settings and addresses of the
// database start-up, the account lookups, names, settings and enabled
// accounts, change log and phone reboots of the daily maintenance, the
// domain log levels and the phone index of the database start-up, the watch
// permissions, phone feature events and phone index of the registrar, and
// the domain of a TLS server name.  The folder's one record of
// what it installs; the wiring (app/wiring.cpp) calls it at start-up.
#pragma once

void install_accounts();
