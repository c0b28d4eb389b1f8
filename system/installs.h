// What the system library installs in the folders below it: the settings
// readers of the table database, the schema and the network layer, the
// registry's own table lookup, the syslog client's transport, the time-zone
// code's settings and own address, and the TLS sessions' settings and
// key-log sender.  The folder's one record of
// what it installs; the wiring (app/wiring.cpp) calls it at start-up, and so
// do tests that want these services without the folders above.
//
// The actions that change the host (the reboot) are installed apart, by
// `install_host_changes`: only the program calls it, so that no test that
// runs the wiring can reboot the machine it runs on.
#pragma once

void install_system();
void install_host_changes();
