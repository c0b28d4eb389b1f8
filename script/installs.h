// What the script engine installs in the folders below it: the check-sync
// texts that tell phones to fetch their configuration or to restart, the
// REST script, the reload of a stored script file, the call and CDR events,
// the trunk scripts and the caller lookup, the engine's memory for the
// resource statistics and its counters for the memory report.  The
// folder's one record of what it installs; the wiring (app/wiring.cpp)
// calls it at start-up.
#pragma once

void install_script();
