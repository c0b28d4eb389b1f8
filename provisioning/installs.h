// What provisioning installs in the folders below it: the domain languages
// of the permission groups, the number display of the database start-up,
// and the handler of devices that announce themselves (message 82).
// The folder's one record of what it installs; the wiring (app/wiring.cpp)
// calls it at start-up.
#pragma once

void install_provisioning();
