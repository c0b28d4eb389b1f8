// The reception of one SIP/UDP datagram by the control half.
//
// Stand-in for the SIP packet transport of the control half.
// The datagram is dropped; the transport answers STUN, applies the filters,
// counts and hands the packet over to the server half.
#pragma once

#include "core/str.h"
#include "net/ip_adr.h"
#include "net/udp_socket.h"

void receive_sip_udp(udp_socket& socket, const str& packet, const ip_adr& source, const ip_adr& local);
