// What the network library installs: the tunnel client as the TCP layer's
// carrier of connections relayed through it, and the names of its clients'
// timer callbacks.  The folder's one record of what it installs; the wiring
// (app/wiring.cpp) calls it at start-up, lowest folder first, and so do tests
// that want these services without the folders above.
#pragma once

void install_net();
