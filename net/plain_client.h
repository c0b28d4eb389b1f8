// The control half's outbound raw TCP connections: `plain_client`.
//
// Two uses share one map and one main-loop row:
//  - the plain client: `plain_client_send` writes bytes as they are to a
//    host and port (the CDR delivery to a TCP target); connections are
//    shared per host and port and closed `plain_client_duration` seconds
//    after the last send ("0": one connection per send, closed after 15 s;
//    empty: never by a timer).  What the peer sends back is ignored.
//  - the tunnel client: one long-lived connection to the tunnel server of
//    setting tunnel_server, announced by a fixed "GET / HTTP/1.1" request
//    with a "Tunnel-Domain" header, kept alive by an empty frame of type 4
//    every 30 s and reconnected by the same refresh when lost.  The server
//    relays web connections as frames (a type byte, a 24-bit big-endian
//    length, the payload); frames of types 4 (HTTP) and 5 (HTTPS) go to the
//    web server's tunnel acceptance (`tunnel_client_services`).
//
// Bounds: a frame announcing more than `tunnel_frame_limit` bytes closes the
// tunnel connection (it reconnects at its next refresh), so the input never
// holds more than one such frame.
//
// Control half, under ctrl_run_mutex: the hooks on the main thread, the
// timers on the control timer queue.  Timers and DNS answers carry the key
// and look the client up again.
#pragma once

#include <cstdint>
#include <map>

#include "core/str.h"
#include "core/timer.h"
#include "net/ip_adr.h"
#include "net/poll_set.h"
#include "net/tcp_socket.h"

constexpr int32_t tunnel_frame_limit = 262144;
constexpr int32_t tunnel_refresh_s = 30;
constexpr int32_t plain_client_single_s = 15;

enum class plain_client_state : int32_t { idle = 0, resolving = 1, connecting = 2, connected = 3, failed = 4 };

struct plain_client {
    tcp_socket socket;
    str key;
    str host;     // a name or an IP literal, as the caller gave it
    str pending;  // bytes waiting for the address
    int32_t domain_id = 0;
    ip_adr address;  // bytes empty until resolved or parsed
    plain_client_state state = plain_client_state::idle;
    bool tunnel = false;
    // Named below the super administrator (system/target_settings.h): an
    // address of net/refused_peers.h is not contacted.
    bool guarded = false;
    str input;  // tunnel client: bytes not yet cut into frames
    timeout timer;

    void send(const str& data);
    void connect();
    void on_connected();
    void on_input(const str& data);
    void on_lost_connection();

    // The answer for the client with that key (the rest of a "pc" tag).
    static void on_dns_answer(const str& key, const str& record_type, const str& name, const str& answer);
    // Timer callbacks with the key.
    static void refresh(const str& key);
    static void disconnect(const str& key);

    bool wants_write() const { return state == plain_client_state::connecting || socket.has_output(); }
    void on_writable();
    void on_readable();
};

// Every client by key.
std::map<str, plain_client>& plain_clients();

// A `guarded` send has connections of its own, which reach none of the
// addresses of net/refused_peers.h.
void plain_client_send(int32_t domain_id, const str& host, int32_t port, const str& data, bool guarded = false);
// (Re)starts the tunnel client to the server; an empty host logs and does
// nothing.
void start_tunnel_client(const str& host, int32_t port);

// One frame; the payload must be shorter than 2^24 bytes.
str tunnel_frame(int32_t type, const str& payload);
// Takes one complete frame off the front of the buffer; false (buffer
// unchanged) while it is incomplete.
bool parse_tunnel_frame(str& buffer, int32_t& type, str& payload);
// An address of a tunnel frame: 16 address bytes and a big-endian port
// for 18 bytes, otherwise 4 address bytes and a port (missing bytes read
// as 0).
ip_adr tunnel_address(const str& bytes);
// The address bytes followed by the big-endian port.
str tunnel_address_bytes(const ip_adr& address);
// The address of the tunnel server this system relays for: the tunnel
// client's resolved address, empty while it has none.
str tunnel_server_address();
// The announcement: "GET / HTTP/1.1" with Host (the tunnel_server text) and
// Tunnel-Domain (sys_adr with "{code}" placeholders expanded, or the
// tunnel_server text when that is empty).
str tunnel_request_text();

// What the tunnel client needs of higher subsystems.
struct tunnel_client_services {
    // A relayed connection's frame (type 4 or 5) from the tunnel client
    // with that key, at `now_ns` on the scheduler clock.
    void (*accept_tunnelled_connection)(const str& client_key, int32_t type, const str& payload,
                                        uint64_t now_ns) = nullptr;
    // The text that names this installation to outside services (the
    // "code" placeholder of the Tunnel-Domain header); empty without it.
    str (*installation_code)() = nullptr;
};
tunnel_client_services& tunnel_client_services_to_install();

// The reply of a relayed connection: an outer frame of type 1 holding an
// inner frame of type 3 (the peer's address bytes and big-endian port) and
// one of type 1 (the data; empty: the connection ended), written to the
// tunnel client with the key; dropped when it is gone.  The TCP layer's
// tunnel-client sender.
void tunnel_send(const str& key, const ip_adr& peer, const str& data);

// The main loop's hooks: adds the clients' sockets, serves the ready ones
// and removes the failed ones ("Closing connection %s").
void plain_client_poll_fill(poll_set& set);
void plain_client_poll_serve(poll_set& set);

// Names the timer callbacks for the statistics.
void name_plain_client_callbacks();
