// Stand-in for the software update with its download list, checks and flags.
#include "system/software_update.h"

bool software_update_finished() { return false; }
bool software_update_succeeded() { return false; }
