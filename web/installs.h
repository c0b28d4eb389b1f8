// What the web server and the web interface install in the folders below
// them: the formatter's %r encoder, the time-zone code's data files, form
// decoding, translations and session values, the permission groups'
// translations, the control loop's connection table with the row of the
// accepted connections, the connection queries of call routing and the
// registrations, the WebSocket call commands, the memory report's session
// counts, the host reboot of the automatic reboot, and the destinations of
// the server half's SIP packets that its connections serve.  The folder's
// one record of what it installs; the wiring (app/wiring.cpp) calls it at
// start-up.
#pragma once

void install_web();
