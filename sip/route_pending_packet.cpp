// Stand-in for the routing of pending packets: see the header.
#include "sip/route_pending_packet.h"

void route_pending_packet(const packet_handle&) {}
