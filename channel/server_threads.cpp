// The server half's network and timer threads and the media load measure.
#include "channel/server_threads.h"

#include <atomic>
#include <cerrno>

#include "channel/queues.h"
#include "channel/server_settings.h"
#include "core/clock.h"
#include "core/format.h"
#include "core/log.h"
#include "core/named_mutex.h"
#include "core/no_destroy.h"
#include "net/dns_resolver.h"
#include "net/poll_set.h"

namespace {
// Never destroyed: the threads that use them are never joined.
udp_socket& socket4() {
    static no_destroy<udp_socket> s;
    return s.value;
}
udp_socket& socket6() {
    static no_destroy<udp_socket> s;
    return s.value;
}

// The network thread's state; touched only by that thread (or a test
// standing in for it) under srv_run_mutex.
struct network_state {
    poll_set poll;
    // Time-outs in a row; an answer sets it back to 0, a failed wait leaves it.
    int32_t idle = 0;
};
network_state& network() {
    static no_destroy<network_state> s;
    return s.value;
}

constexpr int network_wait_ms = 60000;
void take_answer(udp_socket& s) {
    str datagram;
    ip_adr source;
    s.receive(datagram, source);
    server_dns_resolver.on_pdu_available(datagram, source);
}

// The media load and its guard.
std::atomic<int32_t> load{0};
// Nanoseconds gathered since the last sample. Plain integers, as performance_statistics adds to
// them under srv_run_mutex; the load is atomic because its readers take no lock.
int64_t busy_sum = 0;
int64_t idle_sum = 0;
uint64_t last_drop = 0;
overload_guard_hooks guard;
constexpr int64_t sample_ns = 200000000;
constexpr int32_t drop_interval_ms = 2000;
constexpr int32_t default_performance_limit = 50;

// Drops at most one call per run, and none until all three hooks are installed.
void check_overload(uint64_t now) {
    if (!guard.call_count || !guard.first_sending_port || !guard.drop_call) return;
    str text;
    srv_read_registry(text, setting_performance_limit);
    int32_t p = text.empty() ? default_performance_limit : text.to_int();
    // The limit lies three quarters of the way from p to 100: p = 50 gives 37 + 50 = 87. The load
    // counts hundredths of a percent, so calls are dropped only above 8700.
    int32_t limit = 3 * (100 - p) / 4 + p;
    int32_t current = load.load(std::memory_order_relaxed);
    int32_t calls = guard.call_count();
    if (calls < 1 || static_cast<int64_t>(limit) * 100 >= current) return;
    // The smoothed load falls slowly after a drop; without this pause each new sample could cost
    // another call.
    if (last_drop != 0 && ns_diff_ms(now, last_drop) <= drop_interval_ms) return;
    int32_t index = guard.first_sending_port();
    // With no usable port last_drop stays as it was, so the next sample may try again at once.
    if (index < 0 || index > 1023) return;
    guard.drop_call(index, (current + 50) / 100, p, calls);
    last_drop = now;
}
}  // namespace

udp_socket& dns_client_socket4 = socket4();
udp_socket& dns_client_socket6 = socket6();

void open_dns_client_sockets(bool ipv4, bool ipv6) {
    if (ipv4) dns_client_socket4.open(0, str('\0', 4));
    if (ipv6) dns_client_socket6.open(0, str('\0', 16));
}

void send_dns_query(const str& server_address, const str& query) {
    // Only a 16-byte address takes the IPv6 socket; every other length goes to the IPv4 one.
    udp_socket& s = server_address.length() == 16 ? dns_client_socket6 : dns_client_socket4;
    ip_adr destination;
    destination.address = server_address;
    destination.port = dns_port;
    s.set_destination(destination);
    s.send(query);
}

void pbxsrv_sip_pass(int wait_ms) {
    network_state& n = network();
    // Posts of this thread wait for a flush, so whatever the last pass queued must leave before a
    // wait of up to a minute.
    out_flush();
    // The set is rebuilt in each pass, so a socket opened or replaced since the last one is picked
    // up here.
    n.poll.clear();
    srv_run_mutex.must_own("run_pbxsrv_sip", 1);
    n.poll.add(dns_client_socket4.fd(), true, false);
    n.poll.add(dns_client_socket6.fd(), true, false);
    srv_run_mutex.unlock("run_pbxsrv_sip", 4);
    int ready = n.poll.wait(wait_ms);
    // Saved before the lock is taken again, since that may overwrite errno.
    int error = errno;
    srv_run_mutex.lock("run_pbxsrv_sip", 5);
    srv_run_mutex.must_own("run_pbxsrv_sip", 6);
    if (ready < 0) {
        if (error != EINTR && error != EBADF)
            log_message(log_category::general, 4, "select returns error %d (sip)", format_arg_int(error));
        return;
    }
    if (ready == 0) {
        // Tested before the increment: with one-minute waits the first report comes at the 61st
        // time-out in a row and says 3660 seconds.
        bool report = n.idle != 0 && n.idle % 60 == 0;
        ++n.idle;
        // The time actually waited: one full wait per time-out.
        if (report)
            log_message(log_category::general, 4, "SIP client waited for %d sec!",
                        format_arg_int64(static_cast<int64_t>(n.idle) * (wait_ms / 1000)));
        return;
    }
    n.idle = 0;
    // The descriptor is checked again because the mutex was free during the wait and the socket
    // may have changed.
    if (dns_client_socket4.fd() >= 0 && n.poll.readable(dns_client_socket4.fd())) take_answer(dns_client_socket4);
    if (dns_client_socket6.fd() >= 0 && n.poll.readable(dns_client_socket6.fd())) take_answer(dns_client_socket6);
}

int32_t pbxsrv_sip_idle_count() { return network().idle; }

void run_pbxsrv_sip() {
    out_posts_wait_for_flush();
    srv_run_mutex.lock("run_pbxsrv_sip", 1);
    network().idle = 0;
    for (;;) pbxsrv_sip_pass(network_wait_ms);
}

namespace {
timer_thread& server_timer() {
    static no_destroy<timer_thread> t;
    return t.value;
}
// Fills in the timer thread during static initialisation, before run_pbxsrv_sip_timer can use it.
// Only addresses of the queue and the mutex are taken, so their own construction order does not
// matter.
[[maybe_unused]] const bool server_timer_built = [] {
    timer_thread& t = server_timer();
    t.queue = &sip_thread_queue;
    t.half_lock = &srv_run_mutex;
    t.caller = "run_pbxsrv_sip_timer";
    t.before_round = out_flush;
    return true;
}();
}  // namespace

timer_thread& server_timer_thread = server_timer();

void run_pbxsrv_sip_timer() {
    out_posts_wait_for_flush();
    run_timer_thread(server_timer_thread);
}

// Busy time runs from the end of the previous wait to the start of this one, idle time is the wait
// itself. A zero time stamp means there is no earlier pass to measure from, as in the RTP loop's
// first pass.
void performance_statistics(uint64_t previous_end, uint64_t wait_start, uint64_t wait_end) {
    srv_run_mutex.must_own("performance_statistics", 1);
    if (previous_end == 0 || wait_start == 0 || wait_end == 0) return;
    int64_t busy = ns_diff(wait_start, previous_end);
    int64_t idle = ns_diff(wait_end, wait_start);
    if (busy < 0 || idle < 0 || busy + idle <= 0) return;
    busy_sum += busy;
    idle_sum += idle;
    if (busy_sum + idle_sum < sample_ns) return;
    // 50 ms busy and 150 ms idle give a sample of 2500, which is 25 percent.
    int64_t sample = busy_sum * 10000 / (busy_sum + idle_sum);
    int32_t current = load.load(std::memory_order_relaxed);
    // The old load weighs seven eighths and the sample one; adding 4 rounds to nearest. From 0,
    // samples of 2500 lead to 313, then 586.
    load.store(static_cast<int32_t>((7 * static_cast<int64_t>(current) + sample + 4) / 8), std::memory_order_relaxed);
    busy_sum = 0;
    idle_sum = 0;
    check_overload(wait_end);
}

int32_t media_cpu_usage() { return (load.load(std::memory_order_relaxed) + 50) / 100; }
int32_t media_load() { return load.load(std::memory_order_relaxed); }

void set_media_load(int32_t value) {
    load.store(value, std::memory_order_relaxed);
    busy_sum = 0;
    // Time gathered so far is dropped too, so it cannot blend into the next sample, and clearing
    // last_drop lets the guard act without the pause.
    idle_sum = 0;
    last_drop = 0;
}

overload_guard_hooks& overload_guard_hooks_to_install() { return guard; }
