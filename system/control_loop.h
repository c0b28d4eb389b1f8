// The control half's network loop and the acceptance of TCP connections.
//
// The main thread runs the loop for the rest of the process's life: in each
// pass it flushes the control-to-server queue, fills one poll set with every
// socket of the control half, releases ctrl_run_mutex only while it waits
// in poll (at most 10 s), takes it again and serves each ready socket.
// The loop waits for the disk only where core/file.h, which keeps the
// order in which files and folders reach the disk, says so: a
// connection's input hands its files to the serving writer (on the
// "file-work" threads, web/durable_answers.h) and its answer waits, the
// loop does not; other writes of a pass (one `durable_writes` pass, with what
// the pass posted to the server half flushed before each wait) sync a
// replaced file before its rename and leave new files and folders to the
// thread "file-sync" (core/later_syncs.h).  The control timer's entries
// are passes of their own (system/threads.h).
// There are no worker threads: every accepted connection and every outbound
// client of the control half is served here, one after the other.
//
// The sockets come in a fixed order of sources (`poll_source`).  The
// sources whose containers belong to this library or the network library
// (the UDP ports, the DHCP socket, the TCP listeners, the wake-up pipe of
// the stop signals, the wake-up of net/loop_wakeup.h) are built in: NTP
// requests and device syslog lines go to their servers in this library, a
// stop signal to stop_signals.h, a wake-up only ends the wait, the other
// datagrams to the handlers of `control_loop_handlers`.  The sources whose
// containers belong to higher subsystems (the accepted connections, the
// DNS-answer socket, the outbound clients) are rows that those subsystems
// install with `set_poll_source`.  A source without handler or row costs
// nothing; a datagram without a handler is read and dropped, so that its
// socket does not keep the poll ready.
//
// Everything here runs on the main thread under ctrl_run_mutex.
#pragma once

#include <cstdint>
#include <set>

#include "core/str.h"
#include "net/ip_adr.h"
#include "net/listening_ports.h"
#include "net/poll_set.h"
#include "net/udp_socket.h"

// The sources in the order in which the poll set is filled and served:
// BUILT_IN(id) for a source that this library serves itself, ROW(id) for one
// that a higher subsystem installs as a row.
// clang-format off
#define CALVORN_POLL_SOURCES(BUILT_IN, ROW) \
    BUILT_IN(stop_signal)               \
    BUILT_IN(wakeup)                    \
    BUILT_IN(snmp)                      \
    BUILT_IN(device_syslog)             \
    BUILT_IN(ntp)                       \
    ROW(dns_answers)                    \
    BUILT_IN(tftp_servers)              \
    ROW(tftp_transfers)                 \
    BUILT_IN(sip_udp)                   \
    BUILT_IN(dhcp)                      \
    ROW(mongodb)                        \
    ROW(mariadb)                        \
    ROW(connections)                    \
    BUILT_IN(listeners)                 \
    ROW(sip_clients)                    \
    ROW(web_clients)                    \
    ROW(plain_clients)                  \
    ROW(email_clients)                  \
    ROW(pms_links)
// clang-format on

enum class poll_source : int32_t {
#define CALVORN_POLL_SOURCE_ENUM(id) id,
    CALVORN_POLL_SOURCES(CALVORN_POLL_SOURCE_ENUM, CALVORN_POLL_SOURCE_ENUM)
#undef CALVORN_POLL_SOURCE_ENUM
};
#define CALVORN_POLL_SOURCE_COUNT(id) +1
constexpr int32_t poll_source_count = 0 CALVORN_POLL_SOURCES(CALVORN_POLL_SOURCE_COUNT, CALVORN_POLL_SOURCE_COUNT);
#undef CALVORN_POLL_SOURCE_COUNT

// A source owned by a higher subsystem: adds its descriptors, and serves
// the ready ones with the pass's scheduler-clock time.
struct poll_source_row {
    void (*fill)(poll_set& set) = nullptr;
    void (*serve)(poll_set& set, uint64_t pass_ns) = nullptr;
};
// Installs the row of a source; once at start-up.  The built-in sources
// (stop_signal, wakeup, snmp, device_syslog, ntp, tftp_servers, sip_udp, dhcp,
// listeners) ignore it.
void set_poll_source(poll_source source, const poll_source_row& row);
// True for the sources served by this library itself (no row).
bool poll_source_built_in(poll_source source);
// True when the source's row is installed (both functions).
bool poll_source_installed(poll_source source);

// Receivers of the datagrams of the built-in sources.
struct control_loop_handlers {
    // The flush of the control-to-server queue: at the top of each pass and
    // before the pass waits for the disk.
    void (*flush_posts)() = nullptr;
    void (*snmp_packet)(udp_socket& socket, const str& packet, const ip_adr& source) = nullptr;
    void (*tftp_packet)(udp_socket& socket, const str& packet, const ip_adr& source) = nullptr;
    void (*dhcp_packet)(const str& packet, const ip_adr& source) = nullptr;
    // A datagram of the SIP UDP socket with that index in sip_udp_sockets;
    // `local` is the socket's address towards the source.
    // `waited_ns`: how long the datagram waited in the kernel.
    void (*sip_udp_packet)(int32_t index, const str& packet, const ip_adr& source, const ip_adr& local,
                           uint64_t waited_ns) = nullptr;
    // Whether a peer is on setting log_sip_watchlist (raises the level of
    // the accept line); false without it.
    bool (*on_sip_watchlist)(const str& address) = nullptr;
};
// Each owner fills its own entries at start-up.
control_loop_handlers& control_loop_handlers_to_install();

// What accepting needs of the web server's connection records.  Ids are the
// connection ids of `accept_connection`.
struct connection_table {
    int32_t (*count)() = nullptr;  // open connections
    // Creates the connection under the id with the listener's kind and TLS
    // flag and accepts one waiting socket into it; the accepted descriptor,
    // or minus the error number of the failed accept.
    int (*start)(int32_t id, const listener_entry& listener) = nullptr;
    void (*erase)(int32_t id) = nullptr;
    ip_adr (*peer)(int32_t id) = nullptr;
    // Removes the connection after `ms` (forcing a shorter time-out).
    void (*set_idle_timeout)(int32_t id, int32_t ms, bool force) = nullptr;
    void (*enable_session_resumption)(int32_t id) = nullptr;
    void (*send)(int32_t id, const str& text) = nullptr;
    // Raises the idle time-out to the seconds (0 re-arms only).
    void (*set_timeout)(int32_t id, int32_t seconds) = nullptr;
    // The open connections that came in on listeners of the kind.
    int32_t (*count_accepted_on)(listener_protocol kind) = nullptr;
    // The open connections of the address that were sent no answer yet and
    // showed no session or valid credentials, less those accepted in the
    // running pass.
    int32_t (*unanswered_from)(const ip_adr& peer) = nullptr;
    // Removes the connection `seconds` from now unless its peer has sent a
    // byte by then (with TLS: completed its handshake).
    void (*expect_opening)(int32_t id, int32_t seconds) = nullptr;
    // The open connection of the kind that has done least, other than
    // `except` (web/dispatch/connection_room.h); 0 for none.
    int32_t (*least_active)(listener_protocol kind, int32_t except) = nullptr;
    // Ends the connection as its idle timer would.
    void (*remove)(int32_t id) = nullptr;
};
connection_table& connection_table_to_install();

// Datagrams read from one SIP UDP socket in one pass: a flood on one
// socket cannot starve the other sockets and connections of the loop.
constexpr int32_t sip_udp_datagrams_per_pass = 64;

// One pass of the loop for a caller that holds ctrl_run_mutex ("run_server");
// waits at most `wait_ms` in poll.
void control_loop_pass(int32_t wait_ms);
// Consecutive passes that ended by time-out.
uint64_t control_loop_idle_passes();
// The passes begun so far (the number of the running one).
uint64_t control_loop_pass_number();
// True while the loop, its poll over, waits to take ctrl_run_mutex again.
// Long work that another thread does under the lock in pieces (a domain
// restore's slices) ends its piece and lets the loop in: a lock taken
// again at once by the thread that just let it go would keep the loop
// waiting for as long as that thread is quicker to run again.  Any thread.
bool control_loop_waits_for_lock();
// The loop, for a caller that holds ctrl_run_mutex ("run_server"): passes
// of at most 10 s for ever.
[[noreturn]] void run_control_loop();

// Accepts one waiting connection of a readable listener, within setting
// http_threads open connections (1000 by default).  Each kind of open
// listener keeps a `listener_share_divisor`th of the limit for its own
// connections, so that a flood on one kind leaves the others (SIP over
// TCP, LDAP) their room.  When its kind has no room left, a connection to
// a web listener takes the place of the web connection that has done
// least (web/dispatch/connection_room.h), so that idle connections or slow heads
// from many addresses cost their own kind, not the browsers and scripts
// that are served; at the other kinds, and when no other web connection
// is left, it is closed at once.  An address may hold at most
// `unanswered_per_address` connections of earlier passes that were never
// answered and showed no session or valid credentials (one more is closed
// at once; the connections of one pass count from the next, when their
// requests were read), unless the access list whitelists it: an office
// behind one address is limited by the total only.  A connection to a
// SIP, LDAP or web listener whose peer sends nothing (with TLS: does not
// complete its handshake) within `opening_seconds` is closed then, whatever
// its idle time-out.  True when a connection was taken off the backlog
// (served, closed or held as blacklisted), false when none was waiting or
// it could not be accepted.  When the process (EMFILE) or the system
// (ENFILE) has no descriptor left, the waiting clients stay in the backlog
// and the listeners rest for `listener_rest_ms`: polled again at once they
// would be ready again and the loop would spin.  The shortage is logged at
// most once per `descriptor_log_interval_s`.
constexpr int32_t listener_share_divisor = 10;
constexpr int32_t unanswered_per_address = 16;
constexpr int32_t opening_seconds = 5;
constexpr int32_t listener_rest_ms = 250;
constexpr int32_t descriptor_log_interval_s = 10;
bool accept_connection(const listener_entry& listener);
// Connections accepted from one readable listener in one pass: a burst of
// new connections (a page's parallel requests, clients that close after
// each answer) is taken at once instead of one a pass while the rest wait
// in the backlog, but cannot hold the loop from its other sockets.
constexpr int32_t listener_accepts_per_pass = 64;
// Setting web_timeout in seconds (60 when empty).
int32_t web_timeout_seconds();
// Connection ids handed out so far.
int32_t last_connection_id();
// The next connection id, for a connection that arrives otherwise than by
// a listener (relayed through the tunnel).
int32_t take_connection_id();

// The port of the first web (or LDAP) listener whose address is of the same
// family as `address` and whose TLS flag matches; 0 (empty text) for none.
int32_t get_http_port(int tls, const str& address);
str get_http_port_text(int tls, const str& address);
str get_ldap_port(int tls, const str& address);

// The DHCP server's socket: opened by `dhcp_open` on setting ip_dhcp_monitor
// when it is not 0.
udp_socket& dhcp_socket();
void dhcp_open();

// The start notice's body for the previous stop's reason and the host's
// addresses.
str restart_notice_body(const str& reason, const str& location, const std::set<str>& addresses);
// Reads and removes the restart-reason file, logs the reason ("The previous
// run ended: SIGTERM", "...: crash in LOCATION", "...: unknown" when a run
// ended without writing it; "This is the first start in this working
// directory" on a first start without the file) and sends the start notice
// ("PBX Start") to the recipients of setting email_restart_system.
void report_restart_reason(const std::set<str>& addresses, bool first_start);
