// What the REST API installs in the folders below it: the web server's
// REST route, the presence commands of WebSocket clients and the memory
// report's "api" member.  The folder's one record
// of what it installs; the wiring (app/wiring.cpp) calls it at start-up.
#pragma once

void install_rest();
