#include "web/http/session_start.h"
#include "web/http_request.h"

#include <unistd.h>

#include <algorithm>
#include <vector>

#include "core/callback.h"
#include "core/clock.h"
#include "core/named_mutex.h"
#include "core/no_destroy.h"
#include "crypto/tls_services.h"
#include "system/blacklist.h"
#include "system/location_scope.h"
#include "web/connection_input.h"
#include "web/connection_lifetime.h"
#include "web/connection_room.h"
#include "web/connection_services.h"
#include "web/durable_answers.h"

namespace {
std::map<int32_t, http_request>& connections() {
    static no_destroy<std::map<int32_t, http_request>> m;
    return m.value;
}

ipfilter_transport filter_kind(listener_protocol protocol) {
    return protocol == listener_protocol::sip ? ipfilter_transport::sip_stream : ipfilter_transport::http;
}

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
}  // namespace

std::map<int32_t, http_request>& connection_map() { return connections(); }

http_request* find_connection(int32_t id) {
    auto it = connections().find(id);
    return it == connections().end() ? nullptr : &it->second;
}

http_request::http_request(const http_request& other)
    : session_id(other.session_id),
      input(other.input),
      reply_protocol(other.reply_protocol),
      status(other.status),
      closed(other.closed),
      continue_sent(other.continue_sent),
      answer_deferred(other.answer_deferred),
      is_tls(other.is_tls),
      protocol(other.protocol),
      accepted_on(other.accepted_on),
      answered(other.answered),
      accepted_in_pass(other.accepted_in_pass),
      head_deadline_ns(other.head_deadline_ns),
      opening_deadline_ns(other.opening_deadline_ns),
      head_seen(other.head_seen),
      tls_state(other.tls_state ? std::make_unique<::tls>(*other.tls_state) : nullptr),
      socket(other.socket),
      peer(other.peer),
      local(other.local),
      user_id(other.user_id),
      domain_id(other.domain_id),
      connection_id(other.connection_id),
      idle_ms(other.idle_ms) {}

http_request::~http_request() {
    close_file();
    const connection_services& services = web_connection_services();
    if (services.cleanup_webrtc) services.cleanup_webrtc(*this);
    if (user_id > 0 && services.web_client_gone) services.web_client_gone(user_id, domain_id, connection_id);
}

bool http_request::grant_access() {
    if (access_granted) return true;
    access_granted = true;
    // Only this connection proved to be no unsuccessful one: the others of
    // the address still count by what they showed.
    served_without_credentials();
    if (is_tls) tls().extend_session();
    return true;
}

void http_request::served_without_credentials() {
    if (connection_ticket == 0) return;
    ipfilter_withdraw_connection(peer, filter_kind(protocol), connection_weight, connection_ticket);
    connection_ticket = 0;
}

void http_request::start(const listener_entry& listener) {
    ipfilter_transport kind = filter_kind(listener.type);
    connection_weight = is_tls ? 3 : 1;
    connection_ticket = ipfilter_count_connection(peer, kind, connection_weight);
    if (is_tls) {
        set_tls_parameters(tls());
        str address = peer.to_string();
        switch (listener.type) {
            case listener_protocol::ldap:
                tls().set_log_prefix(str("LDAP %s", format_arg_str(address)));
                break;
            case listener_protocol::sip:
                tls().set_log_prefix(str("SIP %s", format_arg_str(address)));
                break;
            case listener_protocol::web:
            case listener_protocol::http:
            case listener_protocol::csta:
            case listener_protocol::ftp:
            case listener_protocol::ftp_data:
            case listener_protocol::websocket:
            case listener_protocol::tunnel:
                tls().set_log_prefix(address);
                break;
        }
    }
}

void http_request::transmit(const str& piece) {
    if (is_tls) {
        str records = tls().send(piece);
        if (!records.empty()) socket.queue(records);
    } else if (!piece.empty()) {
        socket.queue(piece);
    }
}

void http_request::queue_output(const str& piece) {
    if (!output_waits_for_disk(*this)) return transmit(piece);
    held_output.push_back(piece);
    note_held_output(*this);
}

void http_request::send(const str& bytes) {
    ctrl_run_mutex.must_own("send", 1);
    answered = true;
    queue_output(bytes);
    flush();
}

void http_request::send(const str& head, const str& body) {
    ctrl_run_mutex.must_own("send", 1);
    if (is_tls) return send(head + body);
    answered = true;
    queue_output(head);
    queue_output(body);
    flush();
}

void http_request::flush() {
    if (!output_held()) socket.send(str());
}

bool http_request::output_held() const { return is_slowed_down() || !held_output.empty(); }

void http_request::release_held_output() {
    std::vector<str> pieces;
    pieces.swap(held_output);
    for (const str& piece : pieces) transmit(piece);
    flush();
}

void http_request::drop_held_output() { held_output.clear(); }

void http_request::close_file() {
    if (stream_file >= 0) close(stream_file);
    stream_file = -1;
}

void http_request::set_idle_timeout(int32_t ms, bool force) {
    if (protocol == listener_protocol::websocket) return;
    if (force || idle_ms < ms) idle_ms = ms;
    arm_remove_timer(clock_ns());
}

void http_request::arm_remove_timer(uint64_t now_ns) {
    int64_t delay = static_cast<int64_t>(ms_to_ns(idle_ms));
    for (uint64_t deadline : {head_deadline_ns, opening_deadline_ns})
        if (deadline != 0) delay = std::min(delay, std::max<int64_t>(ns_diff(deadline, now_ns), 0));
    remove_timer.callback(http_thread_queue, delay, callback_argument(remove_http, connection_id));
}

void http_request::hold_to_head_deadline(uint64_t now_ns) {
    if (head_deadline_ns == 0) head_deadline_ns = now_ns + s_to_ns(web_timeout_seconds());
    arm_remove_timer(now_ns);
}

void http_request::expect_opening(int32_t seconds) {
    const uint64_t now = clock_ns();
    opening_deadline_ns = now + s_to_ns(seconds);
    arm_remove_timer(now);
}

void http_request::opened(uint64_t now_ns) {
    if (opening_deadline_ns == 0 || (is_tls && !tls().handshake_complete)) return;
    opening_deadline_ns = 0;
    arm_remove_timer(now_ns);
}

bool connection_is_websocket(int64_t id) {
    if (id < 0 || id > INT32_MAX) return false;
    http_request* c = find_connection(static_cast<int32_t>(id));
    return c && c->protocol == listener_protocol::websocket;
}

bool answer_waiting_request(int32_t id, int32_t code, const str& reason, const str& content_type, const str& body) {
    http_request* c = find_connection(id);
    if (c == nullptr || c->protocol == listener_protocol::websocket || !c->answer_deferred) return false;
    c->answer_deferred = false;
    c->send_response(code, reason, content_type, body);
    return true;
}

int32_t connection_user(int64_t id) {
    if (id < 0 || id > INT32_MAX) return 0;
    http_request* c = find_connection(static_cast<int32_t>(id));
    return c ? c->user_id : 0;
}

void raise_connection_timeout(int64_t id, int32_t seconds) {
    if (id < 0 || id > INT32_MAX) return;
    if (http_request* c = find_connection(static_cast<int32_t>(id))) c->set_timeout(seconds);
}

namespace {

// What the control loop's accept step needs of the connections.
int32_t count() { return static_cast<int32_t>(connections().size()); }

int start(int32_t id, const listener_entry& listener) {
    http_request& c = connections()[id];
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

void erase(int32_t id) { connections().erase(id); }

int32_t count_accepted_on(listener_protocol kind) {
    int32_t n = 0;
    for (const auto& [id, c] : connections()) n += c.accepted_on == kind && c.socket.fd() >= 0;
    return n;
}

// A burst that one pass accepts (a load tool's 64 connections at once)
// gets its answers in the next pass, before that pass's accepts: only the
// connections of earlier passes count.  A connection that showed a session
// or valid credentials is no stranger's, however long its answer takes.
int32_t unanswered_from(const ip_adr& address) {
    const uint64_t pass = control_loop_pass_number();
    int32_t n = 0;
    for (const auto& [id, c] : connections())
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
    for (auto& [id, c] : connections()) {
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
    ids.reserve(connections().size());
    for (const auto& [id, c] : connections()) ids.push_back(id);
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
