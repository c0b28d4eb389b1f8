// Routing of a pending packet: its route steps that still need name
// resolution.
//
// Stand-in for the routing of pending packets until resolution lands.
// A packet whose next step needs resolving is not sent and ends by its
// time-out.
#pragma once

#include "sip/pending_packets.h"

// Runs the route steps of the packet (server timer thread, under
// srv_run_mutex).  Stand-in: does nothing.
void route_pending_packet(const packet_handle& packet);
