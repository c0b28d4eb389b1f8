// Stand-in: the state of the software update as the automatic stop after an
// update reads it; no update ever runs, so it is never finished.  The
// software update with its download list, checks and flags replaces it.
#pragma once

// The last update has finished / finished without a failure.
bool software_update_finished();
bool software_update_succeeded();
