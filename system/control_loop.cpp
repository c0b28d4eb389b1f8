/*
 * Runs the control half's main loop: a pass gathers the sockets of all sources into one poll set,
 * waits without ctrl_run_mutex, takes it again and serves what is ready. Built-in sources are
 * handled by two switches here, the others by rows installed with set_poll_source. Ready listeners
 * lead to accept_connection, which applies the connection limits and the IP access filter and
 * drives the connections through an installed connection_table. Handlers, table, counters and the
 * listeners' rest sit in one loop_state guarded by that mutex, apart from one atomic flag.
 * Handlers and rows are to be installed before the passes that need them.
 */
#include "system/control_loop.h"

#include <poll.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <set>

#include "core/clock.h"
#include "core/file.h"
#include "core/format.h"
#include "core/log.h"
#include "core/named_mutex.h"
#include "core/no_destroy.h"
#include "core/split_join.h"
#include "net/loop_wakeup.h"
#include "system/blacklist.h"
#include "system/device_syslog.h"
#include "system/ipfilter.h"
#include "system/location_scope.h"
#include "system/ntp_server.h"
#include "system/process.h"
#include "system/registry.h"
#include "system/resource_usage.h"
#include "system/stop_signals.h"
#include "system/system_notice.h"

namespace {
constexpr int32_t pass_wait_ms = 10000;
constexpr int32_t default_connection_limit = 1000;
constexpr int32_t default_max_tcp_keep = 1000;
constexpr int32_t default_web_timeout = 60;

struct loop_state {
    poll_set set;
    uint64_t idle = 0;
    uint64_t passes = 0;  // passes that took the lock after their poll
    int32_t connection_id = 0;
    poll_source_row rows[poll_source_count];
    control_loop_handlers handlers;
    connection_table connections;
    uint64_t listeners_rest_until = 0;  // scheduler clock; 0: not resting
    uint64_t shortage_logged = 0;       // when the last shortage was logged
    std::atomic<bool> waits_for_lock{false};  // after the poll, until ctrl_run_mutex is taken
};

loop_state& state() {
    static no_destroy<loop_state> s;
    return s.value;
}

udp_socket& dhcp_storage() {
    static no_destroy<udp_socket> socket;
    return socket.value;
}

// A setting read as a number, with the default for an empty text.
int32_t loop_setting_number(int index, int32_t fallback) {
    str text;
    ctrl_read_registry(index, text);
    return text.empty() ? fallback : text.to_int();
}

// The milliseconds the listeners still rest; 0 when they are polled.
int32_t listener_rest_left_ms(uint64_t now) {
    const loop_state& s = state();
    // The clock values are compared through a signed difference, so an end that has passed gives a
    // negative number and not a huge unsigned one.
    if (s.listeners_rest_until == 0 || ns_diff(s.listeners_rest_until, now) <= 0) return 0;
    // Rounded up: 2,300,000 ns left give 3 ms. Rounding down would turn the last fraction of a
    // millisecond into 0, and the listeners would count as rested too early.
    return static_cast<int32_t>((ns_diff(s.listeners_rest_until, now) + 999999) / 1000000);
}

// An accept found no descriptor: the listeners rest for a while.
void rest_listeners(int error) {
    loop_state& s = state();
    uint64_t now = clock_ns();
    s.listeners_rest_until = now + ms_to_ns(listener_rest_ms);
    // The rest is renewed at each shortage, but its log line appears at most once per
    // descriptor_log_interval_s; 0 means that none was logged yet.
    if (s.shortage_logged != 0 &&
        ns_diff(now, s.shortage_logged) < static_cast<int64_t>(s_to_ns(descriptor_log_interval_s)))
        return;
    s.shortage_logged = now;
    log_message(log_category::general, 1,
                "No file descriptor left for new connections (%s); accepting pauses for %d ms",
                format_arg_cstr(error == EMFILE ? "process limit" : "system limit"), format_arg_int(listener_rest_ms));
}

// EMFILE is the limit of this process, ENFILE that of the whole system. In both cases the
// connection stays in the backlog.
bool is_descriptor_shortage(int error) { return error == EMFILE || error == ENFILE; }

// Whether a connection waits in the listener's backlog: asked before each
// accept after a pass's first, so that the pass ends when the backlog is
// empty instead of with an accept that fails (and is logged) as blocked.
bool connection_waiting(int fd) {
    // A timeout of 0 makes this a question and not a wait.
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, 0) == 1 && (p.revents & POLLIN) != 0;
}

}  // namespace

// The case labels of one kind of source, for the switches over sources.
#define CALVORN_POLL_SOURCE_CASE(id) case poll_source::id:
// Expands to nothing. CALVORN_POLL_SOURCES takes one macro for the built-in sources and one for
// the installed ones, so passing CASE and SKIP in either order yields the labels of one kind.
#define CALVORN_POLL_SOURCE_SKIP(id)

bool poll_source_built_in(poll_source source) {
    switch (source) {
        CALVORN_POLL_SOURCES(CALVORN_POLL_SOURCE_CASE, CALVORN_POLL_SOURCE_SKIP)
        return true;
        CALVORN_POLL_SOURCES(CALVORN_POLL_SOURCE_SKIP, CALVORN_POLL_SOURCE_CASE)
        return false;
    }
    return false;
}

namespace {

// One datagram of a readable socket; false when none was waiting.
bool take_datagram(udp_socket& socket, str& packet, ip_adr& source) { return socket.receive(packet, source); }

void fill_built_in(poll_source source, poll_set& set) {
    switch (source) {
        case poll_source::stop_signal:
            // There may be no signal descriptor, which shows as a negative number.
            if (stop_signal_fd() >= 0) set.add(stop_signal_fd(), true, false);
            return;
        case poll_source::wakeup:
            set.add(control_loop_wakeup_fd(), true, false);
            return;
        case poll_source::snmp:
            for (udp_socket& s : snmp_udp_sockets()) set.add(s.fd(), true, false);
            return;
        case poll_source::device_syslog:
            for (udp_socket& s : syslog_udp_sockets()) set.add(s.fd(), true, false);
            return;
        case poll_source::ntp:
            set.add(ntp_socket4().fd(), true, false);
            set.add(ntp_socket6().fd(), true, false);
            return;
        case poll_source::tftp_servers:
            for (udp_socket& s : tftp_udp_sockets()) set.add(s.fd(), true, false);
            return;
        case poll_source::sip_udp:
            for (auto& [index, s] : sip_udp_sockets()) set.add(s.fd(), true, false);
            return;
        case poll_source::dhcp:
            set.add(dhcp_socket().fd(), true, false);
            return;
        case poll_source::listeners:
            // Resting listeners stay out of the set: with a connection in the backlog they would
            // be readable at once, and the loop would spin on accepts that fail.
            if (listener_rest_left_ms(clock_ns()) > 0) return;
            for (listener_entry& l : listener_list()) set.add(l.fd(), true, false);
            return;
            CALVORN_POLL_SOURCES(CALVORN_POLL_SOURCE_SKIP, CALVORN_POLL_SOURCE_CASE)
            return;  // installed rows
    }
}

// The descriptor is looked up again at serving time, because the socket may have been closed since
// the set was filled, by another thread during the poll or by a handler earlier in the pass.
bool ready(const poll_set& set, const udp_socket& s) { return s.fd() >= 0 && set.readable(s.fd()); }

void serve_ntp_socket(udp_socket& socket) {
    str packet;
    ip_adr source;
    // An empty datagram is taken off the socket but neither counted nor answered.
    if (!take_datagram(socket, packet, source) || packet.empty()) return;
    count_traffic(usage_counter_id::ntp);
    ntp_answer(packet, source);
}

void serve_built_in(poll_source source, poll_set& set) {
    const control_loop_handlers& h = state().handlers;
    str packet;
    ip_adr from;
    switch (source) {
        case poll_source::stop_signal:
            if (stop_signal_fd() >= 0 && set.readable(stop_signal_fd())) stop_after_signal();
            return;
        case poll_source::wakeup:
            if (set.readable(control_loop_wakeup_fd())) drain_control_loop_wakeup();
            return;
        case poll_source::snmp:
            for (udp_socket& s : snmp_udp_sockets()) {
                if (!ready(set, s) || !take_datagram(s, packet, from)) continue;
                if (packet.length() >= 5 && ipfilter_allowed(from, ipfilter_transport::http))
                    count_traffic(usage_counter_id::snmp);
                if (h.snmp_packet) h.snmp_packet(s, packet, from);
            }
            return;
        case poll_source::device_syslog:
            for (udp_socket& s : syslog_udp_sockets()) {
                // One datagram per socket and pass; if more wait, the next poll reports the socket
                // ready again.
                if (!ready(set, s) || !take_datagram(s, packet, from)) continue;
                device_syslog_receive(from.address, packet);
            }
            return;
        case poll_source::ntp:
            if (ready(set, ntp_socket4())) serve_ntp_socket(ntp_socket4());
            if (ready(set, ntp_socket6())) serve_ntp_socket(ntp_socket6());
            return;
        case poll_source::tftp_servers:
            for (udp_socket& s : tftp_udp_sockets()) {
                if (!ready(set, s) || !take_datagram(s, packet, from)) continue;
                // Asked before the count and the handler, so a datagram from a refused address
                // reaches neither.
                if (!ipfilter_allowed(from, ipfilter_transport::http)) continue;
                count_traffic(usage_counter_id::tftp);
                if (h.tftp_packet) h.tftp_packet(s, packet, from);
            }
            return;
        case poll_source::sip_udp:
            for (auto& [index, s] : sip_udp_sockets()) {
                if (!ready(set, s)) continue;
                // At most a bounded number per socket and pass: the rest waits
                // for the next poll, which finds the socket ready again.
                for (int32_t n = 0; n < sip_udp_datagrams_per_pass && s.fd() >= 0 && take_datagram(s, packet, from);
                     ++n) {
                    // A SIP datagram counts twice, in the total for SIP and in the share of UDP.
                    count_traffic(usage_counter_id::sip_all);
                    count_traffic(usage_counter_id::sip_udp);
                    // The handler may close the socket, which is why the loop condition looks at
                    // the descriptor again before each further datagram.
                    if (h.sip_udp_packet)
                        h.sip_udp_packet(index, packet, from, s.local_address_towards(from.address), s.waited_ns());
                }
            }
            return;
        case poll_source::dhcp:
            if (ready(set, dhcp_socket()) && take_datagram(dhcp_socket(), packet, from) && h.dhcp_packet)
                h.dhcp_packet(packet, from);
            return;
        case poll_source::listeners:
            // Accepting changes the connection table and the loop's state, which this mutex
            // guards.
            ctrl_run_mutex.must_own("run_server", 4);
            for (listener_entry& l : listener_list()) {
                if (l.fd() < 0 || !set.readable(l.fd())) continue;
                for (int32_t n = 0; n < listener_accepts_per_pass; ++n) {
                    // The shortage concerns all listeners alike, so the whole source is left and
                    // not just this listener.
                    if (listener_rest_left_ms(clock_ns()) > 0) return;  // an accept ran out of descriptors
                    if (n > 0 && !connection_waiting(l.fd())) break;
                    location_scope scope("HTTP fork");
                    bool taken = accept_connection(l);
                    // Counted per attempt, before the result is looked at, so an accept that
                    // failed is included.
                    count_traffic(usage_counter_id::tcp_syn);
                    if (!taken || l.fd() < 0) break;
                }
            }
            return;
            CALVORN_POLL_SOURCES(CALVORN_POLL_SOURCE_SKIP, CALVORN_POLL_SOURCE_CASE)
            return;  // installed rows
    }
}
}  // namespace

void set_poll_source(poll_source source, const poll_source_row& row) {
    // A row for a built-in source is ignored without a word; its work is done by fill_built_in and
    // serve_built_in.
    if (poll_source_built_in(source)) return;
    state().rows[static_cast<int32_t>(source)] = row;
}

bool poll_source_installed(poll_source source) {
    const poll_source_row& row = state().rows[static_cast<int32_t>(source)];
    // Both functions are needed to count as installed, though a pass tests and calls each of them
    // separately.
    return row.fill && row.serve;
}

control_loop_handlers& control_loop_handlers_to_install() { return state().handlers; }

// Whoever fills the table should note which members accept_connection tests before use (start,
// count, count_accepted_on, least_active, remove, unanswered_from, expect_opening). The others,
// such as erase, peer and set_timeout, are called untested once start is set.
connection_table& connection_table_to_install() { return state().connections; }

uint64_t control_loop_idle_passes() { return state().idle; }

uint64_t control_loop_pass_number() { return state().passes; }

// Atomic because it can be read by a thread that does not hold ctrl_run_mutex. Relaxed order is
// enough for a flag that announces no other data.
bool control_loop_waits_for_lock() { return state().waits_for_lock.load(std::memory_order_relaxed); }

// Must be entered with ctrl_run_mutex held and returns with it held, on the early returns too; it
// is free while the poll waits.
void control_loop_pass(int32_t wait_ms) {
    loop_state& s = state();
    // Comes before the wait, or posts made since the last pass could lie there until the poll
    // returns.
    if (s.handlers.flush_posts) s.handlers.flush_posts();
    // The set is rebuilt for each pass, since sockets open and close between passes.
    s.set.clear();
    for (int32_t i = 0; i < poll_source_count; ++i) {
        poll_source source = static_cast<poll_source>(i);
        if (poll_source_built_in(source))
            fill_built_in(source, s.set);
        else if (s.rows[i].fill)
            s.rows[i].fill(s.set);
    }
    // Resting listeners are polled again when the rest ends.
    int32_t rest = listener_rest_left_ms(clock_ns());
    // A negative wait means no limit, so the rest replaces it. With a wait of 10000 ms and 250 ms
    // of rest left, the poll waits 250 ms.
    if (rest > 0 && (wait_ms < 0 || rest < wait_ms)) wait_ms = rest;
    // Released after the set is filled and before the poll, so other threads of the control half
    // can work during a wait of up to ten seconds.
    ctrl_run_mutex.unlock("run_server", 2);
    int n = s.set.wait(wait_ms);
    // Copied at once, because taking the lock and reading the clock may overwrite errno.
    int error = errno;
    s.waits_for_lock.store(true, std::memory_order_relaxed);
    ctrl_run_mutex.lock("run_server", 3);
    s.waits_for_lock.store(false, std::memory_order_relaxed);
    ++s.passes;
    // Taken after the lock, so it does not include the time spent waiting for it; all installed
    // rows of the pass get the same value.
    uint64_t pass_ns = clock_ns();
    if (n < 0) {
        // An interrupted wait, or a descriptor closed by another thread during the poll, is
        // ordinary and not logged. After any error nothing is served, and the next pass builds a
        // new set.
        if (error != EINTR && error != EBADF && error != ETIMEDOUT)
            log_message(log_category::general, 4, "select returns error %d", format_arg_int(error));
        return;
    }
    if (n == 0) {
        // Tested before the count goes up: with waits of 10 s the first line comes on the 61st
        // empty pass in a row, when idle is 60, and reports 600 s.
        if (s.idle != 0 && s.idle % 60 == 0)
            log_message(log_category::general, 8, "HTTP/NTP/SNMP client waited for %d s",
                        format_arg_int64(static_cast<int64_t>(s.idle) * (wait_ms / 1000)));
        ++s.idle;
        return;
    }
    // A pass with something ready ends the idle run, so the next report counts from zero.
    s.idle = 0;
    // The rows and files the sockets' handlers write outside a
    // connection's input (which hands its files to the serving writer,
    // core/file.h) reach the disk: each older file before its rename, what
    // the handlers posted to the server half first; the new files and each
    // folder once, by a thread of their own (core/later_syncs.h).
    durable_writes pass(s.handlers.flush_posts, durable_end::leaves_syncs);
    for (int32_t i = 0; i < poll_source_count; ++i) {
        poll_source source = static_cast<poll_source>(i);
        if (poll_source_built_in(source))
            serve_built_in(source, s.set);
        else if (s.rows[i].serve)
            s.rows[i].serve(s.set, pass_ns);
    }
}

void run_control_loop() {
    ctrl_run_mutex.must_own("run_server", 1);
    // The loop has no exit of its own; a stop signal is served inside a pass.
    for (;;) control_loop_pass(pass_wait_ms);
}

int32_t last_connection_id() { return state().connection_id; }

int32_t web_timeout_seconds() { return loop_setting_number(setting_web_timeout, default_web_timeout); }

// Shares its counter with accept_connection, so ids do not collide. The first id is 1, which
// leaves 0 free to mean no connection.
int32_t take_connection_id() { return ++state().connection_id; }

namespace {
// Whether one more connection of the kind fits: below the limit, and
// either within the kind's own share or clear of the shares the other
// kinds of open listener have not used yet.
bool kind_has_room(const connection_table& t, listener_protocol kind, int32_t current, int32_t limit) {
    // The limit over all kinds comes first; a kind's own share does not help once the total is
    // reached.
    if (current >= limit) return false;
    if (!t.count_accepted_on) return true;
    const int32_t share = limit / listener_share_divisor;
    // A kind below its share gets in without regard to what the others hold.
    if (t.count_accepted_on(kind) < share) return true;
    // A set, so a kind with several listeners has its share reserved once. Listeners that are not
    // open reserve nothing.
    std::set<listener_protocol> others;
    for (const listener_entry& l : listener_list())
        if (l.type != kind && l.fd() >= 0) others.insert(l.type);
    int32_t held = 0;
    // With a limit of 1000 and a share of 100, say, two other kinds holding 30 and 120 keep 70 and
    // 0 places reserved. This kind may then grow while the total stays below 930.
    for (listener_protocol other : others) held += std::max(0, share - t.count_accepted_on(other));
    return current + held < limit;
}

// The kinds whose newcomers take the place of the connection of their
// kind that has done least when the kind has no room left.
bool makes_room(listener_protocol kind) {
    switch (kind) {
        case listener_protocol::web:
            return true;
        case listener_protocol::http:
        case listener_protocol::csta:
        case listener_protocol::ftp:
        case listener_protocol::ftp_data:
        case listener_protocol::ldap:
        case listener_protocol::websocket:
        case listener_protocol::sip:
        case listener_protocol::tunnel:
            return false;
    }
    return false;
}

void log_no_room(const listener_entry& listener, int32_t current, int32_t limit) {
    // Tells the two refusals apart: the total is used up, or places remain but are reserved for
    // other kinds.
    if (current >= limit)
        log_message(log_category::webserver, 3,
                    "Current number of requests %d has reached maximum %d, connections not accepted",
                    format_arg_int(current), format_arg_int(limit));
    else
        log_message(log_category::webserver, 3,
                    "Connections on port %d have reached their share of the maximum %d, connection not accepted",
                    format_arg_int(listener.port()), format_arg_int(limit));
}
}  // namespace

// The result tells the caller whether to go on with this listener: true when a connection was
// taken from the backlog, even if it was closed at once, false when the accept failed.
bool accept_connection(const listener_entry& listener) {
    loop_state& s = state();
    const connection_table& t = s.connections;
    int32_t limit = loop_setting_number(setting_http_threads, default_connection_limit);
    int32_t current = t.count ? t.count() : 0;
    const bool room = kind_has_room(t, listener.type, current, limit);
    const bool may_make_room = makes_room(listener.type) && t.least_active && t.remove;
    // Turned away here when nothing can start a connection, or when there is no room and this kind
    // may not displace one of its own.
    if (!t.start || (!room && !may_make_room)) {
        // Accepted into a temporary connection that closes at once.
        tcp_socket temporary;
        // The connection has to be accepted even to refuse it: left in the backlog, it would keep
        // the listener readable and end each poll at once.
        int error = temporary.accept(listener.listener);
        if (is_descriptor_shortage(error)) {
            rest_listeners(error);
            return false;
        }
        if (error != 0) return false;  // none was waiting
        log_no_room(listener, current, limit);
        return true;
    }
    // Taken before the accept because start needs it; a failed accept uses the id up.
    int32_t id = ++s.connection_id;
    int accepted = t.start(id, listener);
    if (accepted < 0) {
        t.erase(id);
        // A failed start returns the negated errno value, hence the change of sign.
        if (is_descriptor_shortage(-accepted))
            rest_listeners(-accepted);
        else
            log_message(log_category::webserver, 3, "Could not accept connection");
        return false;
    }
    ip_adr peer = t.peer(id);
    ipfilter_transport kind =
        listener.type == listener_protocol::sip ? ipfilter_transport::sip_stream : ipfilter_transport::http;
    // The filter can be asked no earlier, since the peer's address is known after the accept.
    ipfilter_verdict listed = ipfilter_check(peer, kind);
    str address = ip_bytes_to_string(peer.address, false);
    if (listed == ipfilter_verdict::black) {
        // Held only in room of its own: it takes no one's place.
        int32_t keep = loop_setting_number(setting_max_tcp_keep, default_max_tcp_keep);
        // The hold shrinks as the table fills. With a limit of 1000, a keep of 1000 ms and 250
        // connections it is 750 * 1000 / 1000 = 750 ms; with 995 it is 5 ms, and the connection is
        // closed at once. The product is formed in 64 bits so that large settings do not overflow,
        // and room implies a limit above the current count, so the division is not by zero.
        int32_t hold = room ? static_cast<int32_t>(static_cast<int64_t>(limit - current) * keep / limit) : 0;
        log_message(log_category::webserver, 8, "Accept connection from blacklisted address %s for %d ms",
                    format_arg_str(address), format_arg_int(hold));
        if (hold < 10)
            t.erase(id);
        else
            t.set_idle_timeout(id, hold, true);
        return true;
    }
    // Whitelisted peers are exempt, and so is everyone when the table offers no such count.
    if (listed != ipfilter_verdict::white && t.unanswered_from && t.unanswered_from(peer) >= unanswered_per_address) {
        log_message(log_category::webserver, 5, "Connection from %s closed: %d of its connections wait unanswered",
                    format_arg_str(address), format_arg_int(unanswered_per_address));
        t.erase(id);
        return true;
    }
    // Done after the checks on the peer, so a blacklisted address, or one with too many unanswered
    // connections, does not push out anyone.
    if (!room) {
        const int32_t gives_way = t.least_active(listener.type, id);
        // 0 means that no connection of this kind can give way, so the newcomer is the one closed.
        if (gives_way == 0) {
            log_no_room(listener, current, limit);
            t.erase(id);
            return true;
        }
        // Logged before the removal, while the table can still name the peer of the connection
        // that goes.
        log_message(log_category::webserver, 6, "Connection %d from %s closed to make room for connection %d from %s",
                    format_arg_int(gives_way), format_arg_str(ip_bytes_to_string(t.peer(gives_way).address, false)),
                    format_arg_int(id), format_arg_str(address));
        t.remove(gives_way);
    }
    str line("Accept connection %d from %s", format_arg_int(id), format_arg_str(address));
    // A SIP peer on the watchlist gets the line in the packet log at level 5 in place of level 9
    // of the web server's log.
    if (listener.type == listener_protocol::sip && s.handlers.on_sip_watchlist &&
        s.handlers.on_sip_watchlist(peer.address))
        log_message(log_category::packets, 5, line);
    else
        log_message(log_category::webserver, 9, line);
    t.enable_session_resumption(id);
    // A whitelisted address starts afresh, so connections counted earlier cannot add up towards a
    // blacklisting.
    if (listed == ipfilter_verdict::white) ipfilter_clear_connections(peer, kind);
    // Cleared for the kinds where this side may have to send first; their peers would otherwise be
    // held to the opening time while rightly waiting.
    bool peer_speaks_first = true;
    switch (listener.type) {
        case listener_protocol::sip:
            // Timeouts are in seconds: 8 for SIP and 3 for an FTP greeting, both fixed, while the
            // other kinds follow the web timeout setting.
            t.set_timeout(id, 8);
            break;
        case listener_protocol::ftp:
            t.send(id, str("220 %s.\r\n", format_arg_cstr(product_name)));
            log_message(log_category::webserver, 8, "FTP: > 220 %s.", format_arg_cstr(product_name));
            t.set_timeout(id, 3);
            peer_speaks_first = false;
            break;
        case listener_protocol::ftp_data:
            t.set_timeout(id, web_timeout_seconds());
            peer_speaks_first = false;  // a download's data comes from here
            break;
        case listener_protocol::web:
        case listener_protocol::http:
        case listener_protocol::csta:
        case listener_protocol::ldap:
        case listener_protocol::websocket:
        case listener_protocol::tunnel:
            t.set_timeout(id, web_timeout_seconds());
            break;
    }
    if (peer_speaks_first && t.expect_opening) t.expect_opening(id, opening_seconds);
    return true;
}

namespace {
const listener_entry* first_listener(listener_protocol type, int tls, const str& address) {
    // The address serves for its length alone: 4 bytes find an IPv4 listener, 16 an IPv6 one,
    // whatever address it is bound to. The first match in list order wins.
    for (const listener_entry& l : listener_list())
        if (l.type == type && l.address().length() == address.length() && l.tls == (tls != 0)) return &l;
    return nullptr;
}
}  // namespace

int32_t get_http_port(int tls, const str& address) {
    ctrl_run_mutex.must_own("get_http_port", 1);
    const listener_entry* l = first_listener(listener_protocol::web, tls, address);
    // 0 when no listener matches, so get_http_port_text then gives "0", whereas get_ldap_port
    // gives an empty text.
    return l ? l->port() : 0;
}

str get_http_port_text(int tls, const str& address) { return str("%d", format_arg_int(get_http_port(tls, address))); }

str get_ldap_port(int tls, const str& address) {
    ctrl_run_mutex.must_own("get_ldap_port", 1);
    const listener_entry* l = first_listener(listener_protocol::ldap, tls, address);
    return l ? str("%d", format_arg_int(l->port())) : str();
}

udp_socket& dhcp_socket() { return dhcp_storage(); }

void dhcp_open() {
    // An empty setting counts as 0, and 0 leaves the socket unopened.
    int32_t port = loop_setting_number(setting_ip_dhcp_monitor, 0);
    if (port != 0) dhcp_socket().open_broadcast(port);
}

str restart_notice_body(const str& reason, const str& location, const std::set<str>& addresses) {
    str body("PBX system has been started with version %s built on %s at %s on %s and reason %s.",
             format_arg_cstr(product_version()), format_arg_cstr(build_date()), format_arg_cstr(build_time()),
             format_arg_str(join_set_blank(addresses)), format_arg_str(reason));
    if (!location.empty()) body += str("\nLocation: %s", format_arg_str(location));
    return body;
}

void report_restart_reason(const std::set<str>& addresses, bool first_start) {
    restart_reason r = take_restart_reason();
    // Without a reason file there was no run before a first start; a later
    // start without one follows a run that could not write it.
    if (first_start && r.reason == "unknown") {
        // Replaced before the notice is put together, so the log line and the notice give the same
        // reason.
        r.reason = "first start";
        log_message(log_category::general, 1, "This is the first start in this working directory");
    } else if (r.location.empty())
        log_message(log_category::general, 1, "The previous run ended: %s", format_arg_str(r.reason));
    else
        log_message(log_category::general, 1, "The previous run ended: %s in %s", format_arg_str(r.reason),
                    format_arg_str(r.location));
    // Sent in all three cases, with the location line when there is a location.
    send_system_notice(-1, setting_email_restart_system, str("PBX Start"),
                       restart_notice_body(r.reason, r.location, addresses), str());
}
