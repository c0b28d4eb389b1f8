// What the applications install in the folders below them: the account
// lists of the permission groups, the personal greeting files of the
// database start-up, the handler of written media files (message 30), the
// notices and their counters in the memory report, and the events sent to
// single registrations.  The folder's one record of what it installs; the
// wiring (app/wiring.cpp) calls it at start-up.
#pragma once

void install_apps();
