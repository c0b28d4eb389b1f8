// Gives the time-zone code its system settings and the host's own address
// towards a device.  Called once at start-up.
#pragma once

void install_time_zone_settings();
