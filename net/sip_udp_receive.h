// The reception of one SIP/UDP datagram by the control half.
//
// Stand-in: the datagram is dropped; the SIP packet transport (STUN answers,
// filters, counters, the hand-over to the server half) replaces it.
#pragma once

#include "core/str.h"
#include "net/ip_adr.h"
#include "net/udp_socket.h"

void receive_sip_udp(udp_socket& socket, const str& packet, const ip_adr& source, const ip_adr& local);
