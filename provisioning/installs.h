// What provisioning installs in the folders below it: the domain languages
// of the permission groups, the number conversions and display forms of the
// call routing, the accounts and the database start-up, the ring tones of
// the INVITEs and the memory report (with its "blf" member), the function
// keys that device resets and domain imports load, and the handler of devices that
// announce themselves (message 82).
// The folder's one record of what it installs; the wiring (app/wiring.cpp)
// calls it at start-up.
#pragma once

void install_provisioning();
