// Gives the network layer its reader of the system settings.  Called once at
// start-up, before any port is opened.
#pragma once

void install_net_settings();
