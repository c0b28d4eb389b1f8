// Outbound SIP connections: `sip_client_connection`.
//
// When the server half sends a SIP packet over TCP or TLS to a destination
// that no peer connected from (a trunk's registrar or proxy), the control
// half opens and keeps its own connection there.  Connections are held per
// destination (address and port) and domain: a domain's packets use the
// connection that carries the domain's name, packets outside any domain the
// first connection to the destination; a new one is opened only when none
// fits (`send_via_sip_connection`).  Packets wait in the connection's queue
// until the connect completes and then go out in order; over TLS the system
// is the client and checks the server's certificate and name (the server
// name, sent as SNI).  What arrives is cut into SIP messages and posted to
// the server half under the key "ctls:PEER" or "ctcp:PEER", with the trunk
// when exactly one trunk uses the connection.  CR LF keep-alives between
// messages are dropped silently.
//
// Bounds: received bytes without a complete message beyond
// `sip_client_input_limit`, or a Content-Length that cannot be read, close
// the connection, as on the inbound SIP streams.  There is no idle time-out:
// a connection lives as long as its peer keeps it.
//
// Control half, under ctrl_run_mutex: the main loop polls, reads, writes and
// removes; the control timer thread queues packets.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <set>

#include "core/str.h"
#include "crypto/tls.h"
#include "net/ip_adr.h"
#include "net/poll_set.h"
#include "net/tcp_socket.h"

constexpr int32_t sip_client_input_limit = 65536;
constexpr int32_t sip_client_no_port = 65536;

struct queued_sip_packet {
    int32_t domain_id = 0;
    int32_t index = sip_client_no_port;  // the call port, for the packet log
    str items;
    str media_port;
};

struct sip_client_connection {
    ip_adr destination;
    tcp_socket socket;
    tls session;
    bool secure = false;
    str server_name;
    str domain;  // empty for a connection made outside any domain
    bool connected = false;
    bool closed = false;
    str input;
    std::deque<queued_sip_packet> queue;
    std::set<str> trunks;

    // Makes and opens the connection of that destination and domain.
    static sip_client_connection& connect(const ip_adr& destination, bool secure, const str& server_name,
                                          const str& domain_name, const str& trunk);
    void open(const ip_adr& to, bool secure_connection, const str& name, const str& domain_name, const str& trunk);
    // Queues a packet; sent at once when connected.
    void create(int32_t domain_id, int32_t index, const str& items, const str& media_port);
    void on_input();
    void receive();
    // Drops every connection to each destination that a connection used by
    // the trunk goes to, whatever its domain; queued packets are lost.
    static void disconnect(const str& trunk);

    int fd() const { return socket.fd(); }
    bool wants_read() const { return !closed; }
    bool wants_write() const { return !closed && (!connected || socket.has_output()); }
    bool is_closed() const { return closed; }
    // "ctls:PEER" or "ctcp:PEER".
    str key() const;
};

// Completes the set-up on the first writable event and writes the queue.
void send_sip_client(sip_client_connection& c);

// Destination (address bytes and two port bytes) to its connections.
std::multimap<str, sip_client_connection>& sip_client_connections();
// The connection a packet of the domain uses: the one carrying the domain's
// name, or for a packet outside any domain (empty name) the first; null
// when none fits.
sip_client_connection* find_sip_client(const ip_adr& destination, const str& domain_name);
// The packet-to-send handler's road to a destination given by address or
// by an outbound key: finds the connection (`find_sip_client`) or opens one
// with the server name `target_host` and the trunk `connection_name`, and
// queues the packet.  True when a new connection was started (the main loop
// must poll it).
bool send_via_sip_connection(int32_t domain_id, int32_t index, const ip_adr& destination, bool secure,
                             const str& target_host, const str& domain_name, const str& connection_name,
                             const str& items, const str& media_port);

// The main loop's hooks (inside the location scope "SIP client").
void sip_client_poll_fill(poll_set& set);
void sip_client_poll_serve(poll_set& set);
