/*
 * Handles a connection's output, its time limits and its entry in the address filter's counts.
 * Output runs from send through queue_output, which either transmits a piece or holds it back, and
 * then to flush, which writes unless something still holds the connection. The idle time-out and
 * two optional deadlines share a single removal timer, set in arm_remove_timer. start counts the
 * connection against its address, and served_without_credentials takes that back once the
 * connection has shown itself harmless. The free functions at the end let other code reach a
 * connection by id, which may be gone by then.
 */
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
#include "system/registry.h"
#include "web/connection_lifetime.h"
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

}  // namespace

int64_t max_input_length() {
    str text;
    ctrl_read_registry(setting_max_tcp_length, text);
    return text.to_int64();
}

std::map<int32_t, http_request>& connection_map() { return connections(); }

// The result is valid until the connection is removed; code that waits should keep the id and ask
// again.
http_request* find_connection(int32_t id) {
    auto it = connections().find(id);
    return it == connections().end() ? nullptr : &it->second;
}

// Members left out of this list start with their defaults in the copy, so a new member must be
// added here if copies need it. The timer, held output and filter ticket are among those left out,
// as is stream_file: with it copied, both destructors would close the same descriptor. The TLS
// state is duplicated, as its owning pointer cannot be shared.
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
    // Only connections tied to an account are reported; user id 0 means there was none.
    if (user_id > 0 && services.web_client_gone) services.web_client_gone(user_id, domain_id, connection_id);
}

bool http_request::grant_access() {
    // Repeated calls stop here, so the TLS session is extended only on the first grant.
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
    // The withdrawal must name the same address, kind and weight that start counted. Zeroing the
    // ticket afterwards makes a second call do nothing.
    ipfilter_withdraw_connection(peer, filter_kind(protocol), connection_weight, connection_ticket);
    connection_ticket = 0;
}

void http_request::start(const listener_entry& listener) {
    ipfilter_transport kind = filter_kind(listener.type);
    // The weight is stored because the later withdrawal has to take back the same amount.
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
        // The TLS layer may return no records for a piece, and then there is nothing to queue.
        str records = tls().send(piece);
        if (!records.empty()) socket.queue(records);
    } else if (!piece.empty()) {
        socket.queue(piece);
    }
}

void http_request::queue_output(const str& piece) {
    if (!output_waits_for_disk(*this)) return transmit(piece);
    // Held pieces stay unencrypted. They pass through TLS only on release, so records are made in
    // the order in which they leave.
    held_output.push_back(piece);
    note_held_output(*this);
}

void http_request::send(const str& bytes) {
    ctrl_run_mutex.must_own("send", 1);
    // Set even when the bytes are held back: the request counts as answered once its reply is
    // handed over.
    answered = true;
    queue_output(bytes);
    flush();
}

void http_request::send(const str& head, const str& body) {
    ctrl_run_mutex.must_own("send", 1);
    // With TLS, head and body are joined to go through encryption as one piece; without it they
    // are queued separately, which spares copying the body.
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

// The swap empties held_output before flush looks at it; otherwise output_held would still be true
// and nothing would be written. A connection that is slowed down gets its pieces queued here but
// not yet written.
void http_request::release_held_output() {
    std::vector<str> pieces;
    pieces.swap(held_output);
    for (const str& piece : pieces) transmit(piece);
    flush();
}

void http_request::drop_held_output() { held_output.clear(); }

void http_request::close_file() {
    if (stream_file >= 0) close(stream_file);
    // Resetting to -1 makes another call harmless, such as the one from the destructor.
    stream_file = -1;
}

void http_request::set_idle_timeout(int32_t ms, bool force) {
    // WebSocket connections are left alone entirely: neither the stored value nor the timer
    // changes.
    if (protocol == listener_protocol::websocket) return;
    if (force || idle_ms < ms) idle_ms = ms;
    arm_remove_timer(clock_ns());
}

void http_request::arm_remove_timer(uint64_t now_ns) {
    int64_t delay = static_cast<int64_t>(ms_to_ns(idle_ms));
    // The earliest limit wins, and a deadline of 0 means none. With idle_ms at 60000 and a
    // deadline 10 seconds away the delay is 10 seconds; a deadline already past gives 0 instead of
    // a negative delay.
    for (uint64_t deadline : {head_deadline_ns, opening_deadline_ns})
        if (deadline != 0) delay = std::min(delay, std::max<int64_t>(ns_diff(deadline, now_ns), 0));
    remove_timer.callback(http_thread_queue, delay, callback_argument(remove_http, connection_id));
}

void http_request::hold_to_head_deadline(uint64_t now_ns) {
    // Set only when none is running, so a client that trickles in its head byte by byte cannot
    // push the deadline back.
    if (head_deadline_ns == 0) head_deadline_ns = now_ns + s_to_ns(web_timeout_seconds());
    arm_remove_timer(now_ns);
}

void http_request::expect_opening(int32_t seconds) {
    const uint64_t now = clock_ns();
    // Unlike the head deadline, each call here replaces the earlier one.
    opening_deadline_ns = now + s_to_ns(seconds);
    arm_remove_timer(now);
}

void http_request::opened(uint64_t now_ns) {
    // Over TLS, bytes alone do not count as an opening; the deadline holds until the handshake is
    // complete.
    if (opening_deadline_ns == 0 || (is_tls && !tls().handshake_complete)) return;
    opening_deadline_ns = 0;
    arm_remove_timer(now_ns);
}

bool connection_is_websocket(int64_t id) {
    // The range check precedes the narrowing cast: 4294967297 would otherwise become 1 and hit an
    // unrelated connection.
    if (id < 0 || id > INT32_MAX) return false;
    http_request* c = find_connection(static_cast<int32_t>(id));
    return c && c->protocol == listener_protocol::websocket;
}

bool answer_waiting_request(int32_t id, int32_t code, const str& reason, const str& content_type, const str& body) {
    http_request* c = find_connection(id);
    if (c == nullptr || c->protocol == listener_protocol::websocket || !c->answer_deferred) return false;
    // Cleared before the response goes out, so a second answer to the same waiting request gets
    // false and sends nothing.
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
