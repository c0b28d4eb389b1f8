// Stand-in for the web server: request parsing and dispatch, TLS, files, WebSocket, LDAP, CSTA, FTP and SIP over TCP.
#include "web/http_connections.h"

#include <vector>

#include "core/callback.h"
#include "core/clock.h"
#include "core/named_mutex.h"
#include "core/no_destroy.h"
#include "net/poll_set.h"
#include "system/control_loop.h"
#include "system/blacklist.h"
#include "system/location_scope.h"
#include "web/sip_stream.h"
#include "web/tunnel_connections.h"

namespace {
std::map<int32_t, http_request>& connections() {
    static no_destroy<std::map<int32_t, http_request>> m;
    return m.value;
}

// The timer carries the id, not a reference, so one that fires for a connection already gone finds
// nothing to remove.
void idle_expired(int32_t id) { remove_http(id); }

void arm_idle(http_request& r, int64_t ms) {
    r.idle.callback(http_thread_queue, static_cast<int64_t>(ms_to_ns(static_cast<int32_t>(ms))),
                    callback_argument(idle_expired, r.id));
}

http_request* find(int32_t id) {
    auto it = connections().find(id);
    return it == connections().end() ? nullptr : &it->second;
}

int32_t count() { return static_cast<int32_t>(connections().size()); }

// Returns the socket's descriptor, or the negated error when the accept fails. The record is made
// first because the socket lives inside it, so after a failure it stays in the map until erase or
// remove_http is called for that id.
int start(int32_t id, const listener_entry& listener) {
    http_request& r = connections()[id];
    r.id = id;
    r.type = listener.type;
    r.tls = listener.tls;
    int error = r.socket.accept(listener.listener);
    if (error != 0)
        return -error;
    r.peer = r.socket.peer_address();
    r.local = r.socket.local_address();
    ipfilter_count_connection(r.socket.peer_address(),
                              r.type == listener_protocol::sip ? ipfilter_transport::sip_stream : ipfilter_transport::http,
                              r.tls ? 3 : 1);
    return r.socket.fd();
}

// Drops just the record. Unlike remove_http it tells neither the tunnel nor the SIP stream code.
void erase(int32_t id) { connections().erase(id); }

ip_adr peer(int32_t id) {
    http_request* r = find(id);
    return r ? r->socket.peer_address() : ip_adr();
}

void set_idle_timeout(int32_t id, int32_t ms, bool forced) {
    if (http_request* r = find(id)) r->set_idle_timeout(ms, forced);
}

void enable_session_resumption(int32_t) {}

void send(int32_t id, const str& text) {
    if (http_request* r = find(id)) r->send(text);
}

void set_timeout(int32_t id, int32_t seconds) {
    if (http_request* r = find(id)) r->set_timeout(seconds);
}

void fill(poll_set& set) {
    for (auto& [id, r] : connections()) {
        // Writability is asked for only while output is queued; an idle socket is nearly always
        // writable, and the poll would otherwise return at once on every pass.
        bool write = !r.closed && r.socket.has_output();
        set.add(r.socket.fd(), true, write);
    }
}

void serve(poll_set& set, uint64_t pass_ns) {
    // Ids are collected and removed after the loop, because erasing a record inside it would
    // invalidate the iterator the loop stands on.
    std::vector<int32_t> removals;
    for (auto& [id, r] : connections()) {
        int fd = r.socket.fd();
        // A descriptor below 0 has nothing to poll. Only a socket that failed is removed for it;
        // others without a descriptor are passed over.
        if (fd < 0) {
            // Failed for good on its own (error or overflow).
            if (r.socket.failed()) removals.push_back(id);
            continue;
        }
        location_scope scope("TCP loop");
        if (set.readable(fd)) {
            str bytes = r.socket.receive();
            // No bytes alone does not mean the end: the connection goes only if the socket also
            // reports failure, and otherwise waits for the next pass.
            if (bytes.empty()) {
                if (r.socket.failed()) {
                    r.socket.release();
                    r.closed = true;
                    removals.push_back(id);
                    continue;
                }
            } else {
                // Input counts as activity, so the idle period starts afresh with its stored
                // length.
                r.set_timeout(0);
                on_input(r, bytes, pass_ns);
            }
        }
        // The descriptor is read again, since handling the input may have released the socket.
        if (r.socket.fd() >= 0 && set.writable(r.socket.fd()) && r.socket.has_output()) {
            // Sending an empty string adds nothing and just writes what is already queued.
            r.socket.send(str());
            // A peer that takes output gets at least 60 seconds more. The raised value stays: a
            // connection with 5 seconds keeps 60 from here on, and one with 300 keeps 300.
            r.set_timeout(60);
        }
        // A reply that did not fit at once keeps the connection alive until a later pass has
        // drained the queue.
        if (r.close_when_sent && !r.closed && !r.socket.has_output()) removals.push_back(id);
    }
    for (int32_t id : removals) {
        location_scope scope("HTTP remove");
        remove_http(id);
    }
}
}  // namespace

std::map<int32_t, http_request>& http_connections() { return connections(); }

void http_request::send(const str& bytes) { socket.send(bytes); }

void http_request::set_idle_timeout(int32_t ms, bool forced) {
    // With 60000 stored, an unforced 5000 leaves 60000 and a forced one lowers it to 5000; either
    // way the timer restarts.
    if (forced || ms > idle_ms) idle_ms = ms;
    arm_idle(*this, idle_ms);
}

void http_request::set_timeout(int32_t seconds) { set_idle_timeout(seconds * 1000, false); }

void remove_http(int32_t id) {
    forget_tunnelled_connection(id);
    auto it = connections().find(id);
    if (it == connections().end()) return;
    // The SIP side is told while the record still exists, as it receives a reference to it; the
    // erase must stay last.
    if (it->second.type == listener_protocol::sip) sip_stream_closed(it->second);
    connections().erase(it);
}

void on_input(http_request& r, const str& bytes, uint64_t) {
    // close_when_sent doubles as the mark that the reply went out. Further bytes skip this block
    // and are dropped by the protocol check below, so the reply is not sent twice.
    if (r.type == listener_protocol::web && !r.tls && !r.close_when_sent) {
        // No web server yet: one fixed answer, then the connection closes.
        r.send(str(web_stand_in_reply));
        r.close_when_sent = true;
        if (r.socket.is_tunnelled()) remove_http(r.id);
        return;
    }
    if (r.type != listener_protocol::sip) return;
    location_scope scope("TCP SIP");
    // A message may arrive in several pieces, so bytes are appended to what is left from earlier
    // reads.
    r.input += bytes;
    receive_sip_stream(r);
}

void name_http_callbacks() { register_callback_name(idle_expired, "http_idle_expired"); }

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
    return t;
}

poll_source_row http_poll_row() {
    poll_source_row row;
    row.fill = fill;
    row.serve = serve;
    return row;
}
