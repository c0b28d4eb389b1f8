// What the calls install in the folders below them: the release of the call
// appearances of a removed leg, for the database start-up, and the call
// totals of the statistics file.  The folder's one record of what it
// installs; the wiring (app/wiring.cpp) calls it at start-up.
#pragma once

void install_calls();
