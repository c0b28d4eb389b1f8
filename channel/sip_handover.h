// The hand-over of received SIP packets to the server half, and of the
// control half's SIP packets to a call port's packet capture.
//
// The control half owns every SIP socket and connection but never
// interprets a SIP message: each one it receives goes to the server half
// unchanged with `post_sip_packet` (command 38), together with the
// connection key that answers use to find their way back, the addresses and
// the transport.  The packet arrives at the server half with the next
// `pbxsrv_flush`, in the order in which it was posted.
//
// Connection keys: "udp:%d" with the index of the SIP UDP socket in
// `sip_udp_sockets`, "tcp:%d" or "tls:%d" with the id of an accepted
// connection, "ctcp:%s" or "ctls:%s" with the address and port of an
// outbound connection.  An empty packet tells the server half that a TCP or
// TLS connection was closed.
//
// Control half only, holding ctrl_run_mutex; the queue's own lock is taken
// inside `pbxsrv_post`.  The packet and the addresses are copied into the
// message.
#pragma once

#include <cstdint>

#include "core/str.h"
#include "net/ip_adr.h"

// Command 38: key, packet, source, local address, transport ("udp", "tcp",
// "tls" or "ws") and the peer name (the one trunk of an outbound
// connection; left out when empty).
// `waited_ns`: how long the packet waited before it was read (its wait in
// the queue counts from that much earlier).  `shedding_decided`: the load
// shedding on receipt let the request pass, and the server half does not
// decide it again.
void post_sip_packet(const str& key, const str& packet, const ip_adr& source, const ip_adr& local,
                     const str& transport, const str& peer_name, uint64_t waited_ns = 0,
                     bool shedding_decided = false);
// Command 0: a copy of a SIP packet of the call port `index` for its packet
// capture, with its source and destination.
void post_pcap_sip(int32_t index, const str& packet, const ip_adr& source, const ip_adr& destination);
