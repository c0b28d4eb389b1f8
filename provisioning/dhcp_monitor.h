// The DHCP monitor: the requests that phones broadcast to the network's
// DHCP server, overheard on the DHCP socket, list new devices with their
// address, host name, vendor class and lease.  Nothing is ever answered:
// addresses stay with the network's own server.
//
// Control half (main loop), under `ctrl_run_mutex`.
#pragma once

#include "core/str.h"
#include "net/ip_adr.h"

// One datagram of the DHCP socket.  Only a DHCP REQUEST (3), type 5 or
// INFORM (8) from an Ethernet client with an address lists a device; any
// other datagram changes nothing and logs nothing.
void dhcp_receive(const str& packet, const ip_adr& source);
// The text without a final NUL byte.
str strip_trailing_nul(const str& text);
