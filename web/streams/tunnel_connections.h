// Web connections relayed through the tunnel client: the frames of a relayed
// browser or app become an ordinary connection of the web server.
//
// `accept_tunnelled_connection` takes the payload of an outer frame of type
// 4 (HTTP) or 5 (HTTPS) from the tunnel client: inner frames 1 (the data;
// empty: the peer closed), 2 (the peer's address) and 3 (the local address
// it connected to), each address as 4 or 16 bytes and a big-endian port.  A
// new peer passes the IP access filter (HTTP) like an accepted connection;
// its connection's TCP record is attached to the tunnel client, so that
// replies and the final close go back through `tunnel_send`.
//
// Bounds: at most `tunnel_peer_limit` relayed peers at once, and the web
// server's own limit of open connections (setting http_threads); a new peer
// beyond either is dropped with a log line.
//
// Main thread, under ctrl_run_mutex, inside the tunnel client's input.
#pragma once

#include <cstdint>
#include <map>

#include "core/str.h"
#include "net/ip_adr.h"

constexpr int32_t tunnel_peer_limit = 1024;

void accept_tunnelled_connection(const str& client_key, int32_t type, const str& payload, uint64_t now_ns);
// Forgets the peer of a removed connection.
void forget_tunnelled_connection(int32_t id);
// Peer (address bytes and the two port bytes) to connection id.
std::map<str, int32_t>& tunnelled_connections();
