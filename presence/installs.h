// What presence installs in the folders below it: the dialog-state and
// call-state queues of call routing and the applications, the
// "user-change" event of ad-hoc recordings, the answer to
// "dialog" subscriptions of accounts and feature codes, the pickup watchers
// of the database start-up and of account changes, the key states, the
// drop of an account's state on deletion and the user-state posts of the
// notices.  The folder's one record of what it installs; the wiring
// (app/wiring.cpp) calls it at start-up.
#pragma once

void install_presence();
