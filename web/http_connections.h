// The web server's accepted connections, as the control loop serves them.
//
// Stand-in for the web server: request parsing and dispatch, TLS, files, WebSocket, LDAP, CSTA, FTP and SIP over TCP.
// A connection record holds its socket, kind, TLS flag, idle timer and
// (SIP) input buffer; SIP input goes to the SIP stream reception, the first
// bytes of a plain web connection get `web_stand_in_reply` and close it (once
// sent), other input is dropped; its queued output is flushed, and it is removed when the
// peer closes or its idle time runs out.  Every new connection is counted
// for the automatic blacklisting (weight 3 with TLS, 1 without).
//
// Everything runs under ctrl_run_mutex.
#pragma once

#include <cstdint>
#include <map>

#include "core/str.h"
#include "core/timer.h"
#include "net/listening_ports.h"
#include "net/tcp_socket.h"
#include "system/control_loop.h"

constexpr const char* web_stand_in_reply =
    "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

struct http_request {
    int32_t id = 0;
    listener_protocol type = listener_protocol::web;  // the listener's kind
    bool tls = false;
    bool closed = false;           // the socket was closed
    bool close_when_sent = false;  // remove once everything is sent
    int32_t idle_ms = 0;           // idle time-out; only raised unless forced
    tcp_socket socket;
    ip_adr peer;   // the socket's addresses at accept, kept past its release
    ip_adr local;
    timeout idle;
    str input;  // received bytes not yet taken (SIP connections)

    // Queues the bytes on the socket and writes what it takes at once.
    void send(const str& bytes);
    // Stores the time-out when forced or longer than the stored one and
    // re-arms the removal with the stored value.
    void set_idle_timeout(int32_t ms, bool forced);
    // Raises the idle time-out to `seconds` (never lowers it) and re-arms
    // the removal; 0 only re-arms.
    void set_timeout(int32_t seconds);
};

// The connections by id.
std::map<int32_t, http_request>& http_connections();

// What the control loop calls: the connection table, and the row of the
// source `connections`.
connection_table http_connection_table();
poll_source_row http_poll_row();
// Names the connections' timer callbacks in the statistics.
void name_http_callbacks();

// Removes the connection (closing its socket).
void remove_http(int32_t id);
// Takes the bytes a connection received: a SIP connection's go to its
// input and are cut into messages (web/sip_stream.h); a plain web
// connection's first get the fixed reply; others are dropped.
void on_input(http_request& r, const str& bytes, uint64_t now_ns);
