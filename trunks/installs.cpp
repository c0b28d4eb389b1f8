#include "trunks/installs.h"

// The trunk code has no services for the folders below it yet.
void install_trunks() {}
