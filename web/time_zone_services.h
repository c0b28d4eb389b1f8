// Gives the time-zone code the web server's data files and form decoding
// and the web interface's translations and session values.  Called once at
// start-up.
#pragma once

void install_time_zone_web_services();
