// Stand-in: the state of the software update as the automatic stop after an
// update reads it; no update ever runs, so it is never finished.  The
// software update with its download list, checks and flags replaces it.
#include "system/software_update.h"

bool software_update_finished() { return false; }
bool software_update_succeeded() { return false; }
