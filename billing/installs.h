// What billing installs in the folders below it: the CDR date of the
// database start-up.  The folder's one record of what it installs; the
// wiring (app/wiring.cpp) calls it at start-up.
#pragma once

void install_billing();
