// Destination resolution of a pending packet (RFC 3263, and ENUM of RFC
// 6116 for requests marked for it): the packet's route steps are worked
// through, front first, until one sends the packet or has to wait for a DNS
// answer.  A step that expands puts its new steps in front of the remaining
// ones.  The steps:
//
//   udp|tcp|tls address port       a concrete next hop: the packet is sent
//   url uri                        resolve from a SIP URI (RFC 3263 4)
//   naptr name [transport]         NAPTR records of a domain
//   enum name                      NAPTR records of an ENUM name
//   srv transport name             SRV records
//   a|aaaa transport host port     an address of a host
//   discover value                 a trunk's inbound addresses (DISCOVER only)
//
// Every step consults the resolver's cache and asks the resolver only on a
// miss, with `route_pending_packet` as the callback (which holds a handle,
// so the packet lives until the answer).  Each step taken counts against
// the packet's step limit, so a name that never resolves cannot loop.  When
// the steps run out without a destination, the transaction gets the failure
// response the last failing step recorded, made up locally and handed to
// the response path.  A DISCOVER request (the trunk code's way of resolving
// a trunk's host names into its trusted and inbound addresses) is never
// sent.
//
// Server timer thread, under srv_run_mutex (also as the resolver's
// callback).
#pragma once

#include "core/str.h"
#include "sip/pending_packets.h"

// Runs the route steps of the packet.
void route_pending_packet(const packet_handle& packet);

// True, after recording 500 "Insecure Transport Layer", when the packet's
// message must go over TLS.
bool refuse_insecure_transport(pending_packet& packet);
