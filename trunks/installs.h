// What the trunk code installs in the folders below it.  The folder's one
// record of what it installs; the wiring (app/wiring.cpp) calls it at
// start-up.
#pragma once

void install_trunks();
