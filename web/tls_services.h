// Gives the TLS sessions of the cryptography their services from the
// folders above it: the system settings (registry), the domain lookup of a
// server name (accounts) and the sender of the key-log datagram (the socket
// that the command line's "--key-log-address" opened).  Called once at
// start-up; installed from here, the lowest folder that sees every owner.
#pragma once

void install_tls_services();
