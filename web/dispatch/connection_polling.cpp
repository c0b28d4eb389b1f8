// The accepted connections in the main loop (web/http_request.h).
#include "web/dispatch/connection_polling.h"

#include <vector>

#include "core/callback.h"
#include "core/clock.h"
#include "system/location_scope.h"
#include "web/connection_lifetime.h"
#include "web/dispatch/connection_input.h"
#include "web/dispatch/connection_room.h"
#include "web/durable_answers.h"
#include "web/http/session_start.h"
#include "web/http_request.h"

namespace {
// Protocols whose peer sends a request and waits for the whole reply: their
// replies leave without Nagle's wait for the acknowledgement of what went
// before.  An FTP data connection streams a file and keeps the coalescing.
bool replies_and_waits(listener_protocol protocol) {
    switch (protocol) {
        case listener_protocol::web:
        case listener_protocol::http:
        case listener_protocol::ldap:
        case listener_protocol::sip:
        case listener_protocol::csta:
        case listener_protocol::ftp:
        case listener_protocol::websocket:
        case listener_protocol::tunnel:
            return true;
        case listener_protocol::ftp_data:
            return false;
    }
    return false;
}

// What the control loop's accept step needs of the connections.
int32_t count() { return static_cast<int32_t>(connection_map().size()); }

int start(int32_t id, const listener_entry& listener) {
    http_request& c = connection_map()[id];
    c.connection_id = id;
    c.protocol = listener.type;
    c.accepted_on = listener.type;
    c.accepted_in_pass = control_loop_pass_number();
    c.is_tls = listener.tls;
    int error = c.socket.accept(listener.listener);
    if (error != 0) return -error;
    c.peer = c.socket.peer_address();
    c.local = c.socket.local_address();
    if (replies_and_waits(listener.type)) c.socket.set_no_delay();
    c.start(listener);
    return c.socket.fd();
}

void erase(int32_t id) { connection_map().erase(id); }

int32_t count_accepted_on(listener_protocol kind) {
    int32_t n = 0;
    for (const auto& [id, c] : connection_map()) n += c.accepted_on == kind && c.socket.fd() >= 0;
    return n;
}

// A burst that one pass accepts (a load tool's 64 connections at once)
// gets its answers in the next pass, before that pass's accepts: only the
// connections of earlier passes count.  A connection that showed a session
// or valid credentials is no stranger's, however long its answer takes.
int32_t unanswered_from(const ip_adr& address) {
    const uint64_t pass = control_loop_pass_number();
    int32_t n = 0;
    for (const auto& [id, c] : connection_map())
        n += !c.answered && !c.access_granted && c.accepted_in_pass != pass && c.socket.fd() >= 0 &&
             c.peer.address == address.address;
    return n;
}

void expect_opening(int32_t id, int32_t seconds) {
    if (http_request* c = find_connection(id)) c->expect_opening(seconds);
}

ip_adr peer(int32_t id) {
    http_request* c = find_connection(id);
    return c ? c->socket.peer_address() : ip_adr();
}

void set_idle_timeout(int32_t id, int32_t ms, bool force) {
    if (http_request* c = find_connection(id)) c->set_idle_timeout(ms, force);
}

// A plain connection that turns to TLS later (LDAP's StartTLS) sets its
// own.
void enable_session_resumption(int32_t id) {
    http_request* c = find_connection(id);
    if (c && c->is_tls) c->tls().set_session_resumption(true);
}

void send(int32_t id, const str& text) {
    if (http_request* c = find_connection(id)) c->send(text);
}

void set_timeout(int32_t id, int32_t seconds) {
    if (http_request* c = find_connection(id)) c->set_timeout(seconds);
}

void fill(poll_set& set) {
    // The answers that the serving writer settled go out (or are refused)
    // before the sockets are polled for writing.
    settle_durable_answers();
    for (auto& [id, c] : connection_map()) {
        int fd = c.socket.fd();
        if (fd < 0) continue;
        // A stream to feed, or a closed connection whose held-back output
        // a timer wrote, waits for the socket to be writable.
        bool pending = c.socket.has_output() || c.stream_file >= 0 || c.audio_file.is_open() ||
                       (c.closed && !c.lingering);
        set.add(fd, true, !c.output_held() && pending);
    }
}

// Whether a connection marked `closed` has nothing left to write.
bool finished(const http_request& c) {
    return c.closed && !c.output_held() && !c.socket.has_output() && c.stream_file < 0 && !c.audio_file.is_open();
}

// A connection marked `closed` whose output is written: a relayed one goes
// at once; a socket's own side is shut, and it goes when the peer closes or
// the linger time is up, its further input discarded.
void close_written(http_request& c, std::vector<int32_t>& removals) {
    if (c.socket.fd() < 0) {
        removals.push_back(c.connection_id);
        return;
    }
    if (c.lingering) return;
    c.lingering = true;
    c.socket.shutdown_output();
    c.remove_timer.callback(http_thread_queue, static_cast<int64_t>(ms_to_ns(close_linger_ms)),
                            callback_argument(remove_http, c.connection_id));
}

void serve(poll_set& set, uint64_t pass_ns) {
    // Input may add connections (a tunnel) or end others, so the pass walks
    // the ids it found and looks each up again.
    std::vector<int32_t> ids;
    ids.reserve(connection_map().size());
    for (const auto& [id, c] : connection_map()) ids.push_back(id);
    std::vector<int32_t> removals;
    for (int32_t id : ids) {
        http_request* c = find_connection(id);
        if (!c) continue;
        int fd = c->socket.fd();
        if (fd < 0) {
            // Failed for good on its own (error or overflow), or relayed.
            if (c->socket.failed())
                removals.push_back(id);
            else if (finished(*c))
                close_written(*c, removals);
            continue;
        }
        location_scope scope("TCP loop");
        if (set.readable(fd)) {
            str bytes = c->socket.receive();
            if (bytes.empty()) {
                if (c->socket.failed()) {
                    removals.push_back(id);
                    continue;
                }
            } else if (!c->lingering) {
                c->set_idle_timeout(0, false);
                durable_input input(*c);
                on_input(*c, bytes, pass_ns);
                c = find_connection(id);
                if (!c) continue;
            }
        }
        int after = c->socket.fd();
        if (after >= 0 && set.writable(after) && !c->output_held()) {
            if (c->socket.has_output()) {
                c->socket.send(str());
                c->set_idle_timeout(0, false);  // a reader making progress keeps the connection
            } else if (pump_output(*c)) {
                c->set_idle_timeout(600000, false);
            }
        }
        if (finished(*c)) close_written(*c, removals);
    }
    for (int32_t id : removals) remove_http(id);
}

}  // namespace

connection_table http_connection_table() {
    connection_table t;
    t.count = count;
    t.start = start;
    t.erase = erase;
    t.peer = peer;
    t.set_idle_timeout = set_idle_timeout;
    t.enable_session_resumption = enable_session_resumption;
    t.send = send;
    t.set_timeout = set_timeout;
    t.count_accepted_on = count_accepted_on;
    t.unanswered_from = unanswered_from;
    t.expect_opening = expect_opening;
    t.least_active = least_active_connection;
    t.remove = remove_http;
    return t;
}

poll_source_row http_poll_row() {
    poll_source_row row;
    row.fill = fill;
    row.serve = serve;
    return row;
}
