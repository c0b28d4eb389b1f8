// Stand-in for the routing of pending packets until resolution lands.
#include "sip/route_pending_packet.h"

void route_pending_packet(const packet_handle&) {}
