// The tunnel server side of the web ports: a relay that connected to us
// and sent "QZT!" carries many client connections and SIP datagrams over
// that one connection (the tunnel connection).
//
// Frames, both directions: a type byte, a 24-bit big-endian payload length,
// the payload; each payload is a run of inner frames of the same form
// (1 data, 2 the client's address, 3 the local address; the last of a
// type counts).  From the relay: type 1 one UDP datagram (SIP or STUN),
// types 2/3 SIP over TCP/TLS, 4/5 HTTP/HTTPS, 6/7 LDAP/LDAPS; other types
// are skipped.  To the relay: type 1 stream data for a client (empty: we
// closed it), type 2 a datagram to send, each as inner frame 3 (the
// address) then inner frame 1 (the data).
//
// Each client behind a relay becomes a virtual connection: an ordinary
// connection whose socket writes into the tunnel (net/tcp_socket.h,
// through_tunnel_sender).  The tunnel index keys them by the tunnel
// connection and the client address, so two relays carrying the same
// client address never share a connection.
//
// Trust: the relay is trusted to name its clients, so only a loopback peer
// or the tunnel server's own address may open a tunnel, and a client
// address that claims loopback is refused, on streams and datagrams: it
// would otherwise pass every whitelist that exempts loopback.  A virtual connection never opens a
// tunnel of its own.
//
// Bounds: the tunnel connection's input is bounded like any connection's;
// at most `tunnel_peer_limit` clients across all tunnels, and no more
// connections than the setting http_threads;
// a virtual connection lives until an empty data frame, its idle time-out
// or the removal of its tunnel.
//
// Control half, under ctrl_run_mutex.
#pragma once

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "core/str.h"
#include "net/ip_adr.h"

struct http_request;

// Whether a connection from this peer may open a tunnel.
bool tunnel_peer_allowed(const ip_adr& peer);
// The input handler of a tunnel connection: every complete frame.
void process_tunnel(http_request& tunnel, uint64_t now_ns);
// A stream frame (types 2 to 7) of the tunnel connection.
void accept_web_connection(http_request& tunnel, int32_t type, const str& payload, uint64_t now_ns);
// A datagram frame (type 1) of the tunnel connection.
void tunnel_receive_udp(http_request& tunnel, const str& payload, uint64_t now_ns);
// What a virtual connection writes (empty: it was released).
void tunnel_send_stream(int32_t tunnel, const ip_adr& client, const str& data);
// A SIP packet for a client behind a tunnel's UDP path ("tud:" keys).
void tunnel_send_udp(int32_t domain, int32_t index, int32_t tunnel, const ip_adr& local, const ip_adr& destination,
                     const str& items, const str& media_port);
// A SIP packet on a tunnelled SIP connection ("ttc:", "ttl:" keys); false
// when the connection is gone.
bool tunnel_send_sip_stream(int32_t domain, int32_t index, int32_t connection, const str& items, const str& media_port);
// {"tunnel_map":N,"fcm_calls":N,"challenges":N} for the memory report.
str tunnel_statistics();
// (tunnel connection id, client address and port bytes) to the virtual
// connection's id.
std::map<std::pair<int32_t, str>, int32_t>& tunnel_index();
// Forgets a removed connection: its index entry, or every entry of a
// removed tunnel.  Returns the virtual connections of a removed tunnel;
// the caller removes them once the tunnel is gone.
std::vector<int32_t> forget_tunnel_connection(int32_t id);
