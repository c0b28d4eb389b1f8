// The state of the software update, as the automatic stop after an update
// reads it.
//
// Stand-in for the software update with its download list, checks and flags.
// No update ever runs, so it is never finished.
#pragma once

// The last update has finished / finished without a failure.
bool software_update_finished();
bool software_update_succeeded();
