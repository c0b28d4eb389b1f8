// The DNS resolver and its cache against the C library's resolver:
//  - a cache lookup (A of one of 10 000 cached names, letter case mixed, the
//    hosts file consulted first as the cache does) against getaddrinfo of a
//    name that /etc/hosts answers, and against a std::unordered_map of the
//    same keys on glibc's allocator;
//  - resolving 1 000 fresh names through a local dnsmasq: our resolver with
//    up to 128 queries in flight against getaddrinfo one name after the
//    other and getaddrinfo_a with all of them at once, in the same run and
//    the same network namespace, the C library reading a resolv.conf that
//    names the same dnsmasq.
// The namespaces (network and mount) need root; without them the second
// benchmark reports an error and the first runs as usual.
#include <benchmark/benchmark.h>
#include <netdb.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "bench/bench_compare.h"
#include "core/clock.h"
#include "core/timer.h"
#include "net/dns_resolver.h"
#include "net/host_address.h"
#include "net/hosts_file.h"
#include "net/udp_socket.h"

namespace {

// Stateless allocator that calls malloc and free directly, so the peer's map and strings do not
// pass through operator new, which a program can replace.
template <class T>
struct dns_glibc_allocator {
    using value_type = T;
    dns_glibc_allocator() = default;
    // Containers rebind the allocator to their own node and bucket types and build it from an
    // allocator of another type. There is no state to carry over.
    template <class U>
    dns_glibc_allocator(const dns_glibc_allocator<U>&) {}
    T* allocate(size_t n) {
        void* p = ::malloc(n * sizeof(T));
        // A container never checks allocate() for null, so running out of memory ends the process
        // here.
        if (!p) abort();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, size_t) { ::free(p); }
    // All instances are equal, so memory taken through one may be freed through another, and
    // containers may take over each other's buffers when moved.
    bool operator==(const dns_glibc_allocator&) const { return true; }
};
using dns_glibc_string = std::basic_string<char, std::char_traits<char>, dns_glibc_allocator<char>>;
// std::hash has no specialisation for strings with a custom allocator, so the same bytes are
// hashed through a string_view.
struct dns_glibc_hash {
    size_t operator()(const dns_glibc_string& s) const {
        return std::hash<std::string_view>()(std::string_view(s.data(), s.size()));
    }
};
using dns_glibc_map =
    std::unordered_map<dns_glibc_string, dns_glibc_string, dns_glibc_hash, std::equal_to<>,
                       dns_glibc_allocator<std::pair<const dns_glibc_string, dns_glibc_string>>>;

constexpr int dns_cached_names = 10000;

std::string dns_bench_name(int i) { return "h" + std::to_string(i) + ".bench.test"; }

// Replaces what the file held. A file that cannot be opened is skipped silently, so callers learn
// of it only from what follows.
void dns_write_file(const char* path, const std::string& text) {
    FILE* f = fopen(path, "w");
    if (!f) return;
    fputs(text.c_str(), f);
    fclose(f);
}

void bm_dns_cache_lookup(benchmark::State& state) {
    // The library may call this function several times, for calibration and for each lock mode.
    // The static initialiser fills the cache at the first call only, and the fill is not repeated
    // after bm_dns_resolve_1000 has reset the resolver.
    static const bool filled = [] {
        // The file holds none of the h0 to h9999 names, so consulting it finds nothing for them
        // and the answer has to come from the cache. The getaddrinfo peer reads /etc/hosts, not
        // this file.
        dns_write_file("/tmp/calvorn-bench-hosts", "127.0.0.1 localhost\n192.0.2.200 pbx.bench.test pbx\n");
        set_hosts_file_path(str("/tmp/calvorn-bench-hosts"));
        dns_write_file("/tmp/calvorn-bench-resolv.conf", "nameserver 127.0.0.1\n");
        set_resolv_conf_path(str("/tmp/calvorn-bench-resolv.conf"));
        server_dns_resolver.reset();
        for (int i = 0; i < dns_cached_names; ++i)
            server_dns_resolver.add_cache(str(dns_bench_name(i).c_str()), str("192.0.2.1\n192.0.2.2"), 86400,
                                          dns_record_type::a, false);
        return true;
    }();
    (void)filled;
    // The fixed seed gives the same sequence of names in every run.
    std::mt19937 rng(5309);
    std::vector<str> ours_names;
    std::vector<dns_glibc_string> peer_names;
    dns_glibc_map map;
    for (int i = 0; i < dns_cached_names; ++i) {
        std::string n = dns_bench_name(i);
        // Type and name share one key, such as "A h42.bench.test", in lower case. The glibc_map
        // lambda has to build exactly this form to find it.
        map.emplace(dns_glibc_string(("A " + n).c_str()), dns_glibc_string("192.0.2.1\n192.0.2.2"));
    }
    // The count is a power of two so that `& 255` can wrap the running index. Both lists receive
    // the same pick, so ours and the map are asked for the same names in the same order.
    for (int i = 0; i < 256; ++i) {
        std::string n = dns_bench_name(static_cast<int>(rng() % dns_cached_names));
        n[0] = 'H';  // callers pass names as users wrote them
        ours_names.push_back(str(n.c_str()));
        peer_names.push_back(dns_glibc_string(n.c_str()));
    }
    size_t i = 0, j = 0;
    auto ours = [&] {
        str out;
        benchmark::DoNotOptimize(server_dns_resolver.cache_lookup(ours_names[i++ & 255], dns_record_type::a, out, false));
    };
    auto glibc_hosts = [&] {
        // Without a socket type, getaddrinfo returns one entry per type for each address. The
        // hints keep the result to IPv4 and a single type.
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_DGRAM;
        addrinfo* result = nullptr;
        if (getaddrinfo("localhost", nullptr, &hints, &result) == 0) freeaddrinfo(result);
    };
    auto glibc_map = [&] {
        const dns_glibc_string& n = peer_names[j++ & 255];
        // Building the lower-case key belongs to the timed work, as the names arrive in mixed
        // case: 'H' (72) plus 32 gives 'h' (104), so "H42.bench.test" becomes "A h42.bench.test".
        dns_glibc_string key = "A ";
        for (char c : n) key += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
        auto it = map.find(key);
        dns_glibc_string first = it == map.end() ? dns_glibc_string() : it->second.substr(0, it->second.find('\n'));
        benchmark::DoNotOptimize(first);
    };
    bench::compare(state, "DNS cache lookup of 10000 names", ours, "getaddrinfo_hosts", glibc_hosts,
                   "unordered_map", glibc_map);
}
BENCHMARK(bm_dns_cache_lookup)->Apply(bench::lock_modes)->MinTime(0.2);

// Process id of the child, or -1 while there is none; a failed fork leaves -1 as well.
pid_t dns_bench_dnsmasq = -1;
void dns_bench_stop_dnsmasq() {
    // kill() with 0 or -1 would signal the whole process group or every process it may reach, so
    // only a real child's id gets past this point.
    if (dns_bench_dnsmasq <= 0) return;
    kill(dns_bench_dnsmasq, SIGTERM);
    int status;
    waitpid(dns_bench_dnsmasq, &status, 0);
    dns_bench_dnsmasq = -1;
}

// The namespaces, dnsmasq on 127.0.0.53 and the C library's resolv.conf;
// false when the process may not make them.  dnsmasq is stopped at exit.
bool dns_bench_network(std::string& why) {
    // Both variables are static, so the set-up is tried once and later calls repeat its outcome
    // and reason.
    static int state = 0;  // 0 not tried, 1 ready, 2 failed
    static std::string reason;
    if (state == 0) {
        // Failure is assumed first. Only a reply to the probe below changes it to 1, so the
        // branches that give up need to set nothing but the reason.
        state = 2;
        if (unshare(CLONE_NEWNET | CLONE_NEWNS) != 0) {
            reason = "no network and mount namespace (needs root)";
        } else if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                   system("ip link set lo up") != 0) {
            // Either the mounts could not be made private, which keeps the bind below from
            // spreading to the parent namespace, or the loopback interface, which is down in a new
            // network namespace, could not be brought up.
            reason = "cannot set up the namespaces";
        } else {
            // The file must exist before it can be bind-mounted. This replaces the nameserver line
            // that bm_dns_cache_lookup wrote to the same path.
            dns_write_file("/tmp/calvorn-bench-resolv.conf", "nameserver 127.0.0.53\noptions attempts:5\n");
            if (mount("/tmp/calvorn-bench-resolv.conf", "/etc/resolv.conf", nullptr, MS_BIND, nullptr) != 0) {
                reason = "cannot bind the resolv.conf";
            } else {
                pid_t pid = fork();
                if (pid == 0) {
                    execlp("dnsmasq", "dnsmasq", "--keep-in-foreground", "--conf-file=/dev/null", "--pid-file=",
                           "--listen-address=127.0.0.53", "--bind-interfaces", "--no-resolv", "--no-hosts",
                           "--port=53", "--local-ttl=300", "--dns-forward-max=1000", "--log-facility=/dev/null",
                           "--address=/bench.test/192.0.2.1", static_cast<char*>(nullptr));
                    // Reached only when exec failed. _exit skips the atexit handlers and stdio
                    // buffers that the child inherited from the benchmark.
                    _exit(127);
                }
                dns_bench_dnsmasq = pid;
                atexit(dns_bench_stop_dnsmasq);
                // Ready once it answers.
                udp_socket probe;
                probe.open(0, str(static_cast<unsigned char>(0), 4));
                probe.set_destination(ip_adr::from_bytes(parse_ip_address(str("127.0.0.53")), dns_port));
                str query = dns_build_query(str("ready.bench.test"), dns_record_type::a, 1);
                // Queries sent before dnsmasq listens are lost, so each try sends again. 250 tries
                // of up to 20 ms allow about 5 seconds.
                for (int i = 0; i < 250 && state != 1; ++i) {
                    probe.send(query);
                    pollfd p{probe.fd(), POLLIN, 0};
                    if (poll(&p, 1, 20) > 0) state = 1;
                }
                if (state != 1) reason = "dnsmasq did not start";
            }
        }
    }
    why = reason;
    return state == 1;
}

// One socket serves both the sender and dns_bench_serve, so answers return to the port the queries
// left from.
udp_socket& dns_bench_socket() {
    static udp_socket s;
    return s;
}
void dns_bench_send(const str& server, const str& query) {
    dns_bench_socket().set_destination(ip_adr::from_bytes(server, dns_port));
    dns_bench_socket().send(query);
}
// Requests completed in the current round. The number started minus this is the number in flight.
int dns_bench_done = 0;
void dns_bench_completed(int32_t) { ++dns_bench_done; }

constexpr int dns_round_names = 1000;
constexpr int dns_window = 128;

// Hands over what arrived and runs the resends that fell due; waits at most
// `wait_ms` for a datagram.
void dns_bench_serve(int wait_ms) {
    pollfd p{dns_bench_socket().fd(), POLLIN, 0};
    if (poll(&p, 1, wait_ms) > 0) {
        str datagram;
        ip_adr source;
        while (dns_bench_socket().receive(datagram, source)) server_dns_resolver.on_pdu_available(datagram, source);
    }
    // This also runs when poll timed out: a lost answer brings no datagram, so its query is sent
    // again only from here.
    uint64_t now = 0;
    int32_t id = 0;
    while (sip_thread_queue.delay(now, id) == 0) sip_thread_queue.next();
}

void bm_dns_resolve_1000(benchmark::State& state) {
    std::string why;
    if (!dns_bench_network(why)) {
        state.SkipWithError(why.c_str());
        return;
    }
    // A socket belongs to the network namespace it was created in, so it is opened only after
    // dns_bench_network() has succeeded. Once is enough for all rounds.
    static const bool opened = [] {
        set_dns_query_sender(dns_bench_send);
        set_resolv_conf_path(str("/tmp/calvorn-bench-resolv.conf"));
        set_hosts_file_path(str("/tmp/calvorn-bench-hosts"));
        return dns_bench_socket().open(0, str(static_cast<unsigned char>(0), 4));
    }();
    (void)opened;
    int round = 0;
    uint64_t ours_ns = 0, serial_ns = 0, async_ns = 0;
    int64_t names = 0;
    int failures = 0;
    for (auto _ : state) {
        ++round;
        std::vector<std::string> batch_names;
        // The round number makes the names new each time, as in "r2n17.bench.test", so no answer
        // of an earlier round can serve them. The three contenders resolve the same batch.
        for (int i = 0; i < dns_round_names; ++i)
            batch_names.push_back("r" + std::to_string(round) + "n" + std::to_string(i) + ".bench.test");

        uint64_t t0 = bench::now_ns();
        server_dns_resolver.reset();
        dns_bench_done = 0;
        int started = 0;
        // The limit on passes ends the loop if completions stop coming; at 10 ms of waiting each,
        // that is about 1000 seconds.
        for (int pass = 0; dns_bench_done < dns_round_names && pass < 100000; ++pass) {
            // Refills the window: with 500 started and 372 completed, 128 are in flight and
            // nothing is sent until another completes.
            while (started < dns_round_names && started - dns_bench_done < dns_window)
                server_dns_resolver.request_dns(str(batch_names[started++].c_str()), dns_record_type::a,
                                                callback_argument(dns_bench_completed, 0));
            dns_bench_serve(10);
        }
        uint64_t t1 = bench::now_ns();
        for (const std::string& n : batch_names) {
            addrinfo hints{};
            hints.ai_family = AF_INET;
            hints.ai_socktype = SOCK_DGRAM;
            addrinfo* result = nullptr;
            if (getaddrinfo(n.c_str(), nullptr, &hints, &result) == 0)
                freeaddrinfo(result);
            else
                ++failures;
        }
        uint64_t t2 = bench::now_ns();
        std::vector<gaicb> blocks(dns_round_names);
        std::vector<gaicb*> list(dns_round_names);
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_DGRAM;
        for (int i = 0; i < dns_round_names; ++i) {
            // The blocks point into batch_names and at hints, and the list points into blocks. All
            // of them must stay in place until GAI_WAIT returns, which is when every request has
            // finished.
            blocks[i] = gaicb{};
            blocks[i].ar_name = batch_names[i].c_str();
            blocks[i].ar_request = &hints;
            list[i] = &blocks[i];
        }
        getaddrinfo_a(GAI_WAIT, list.data(), dns_round_names, nullptr);
        for (gaicb& b : blocks) {
            // Each request carries its own status, and only a successful one has a result list to
            // free.
            if (gai_error(&b) == 0)
                freeaddrinfo(b.ar_result);
            else
                ++failures;
        }
        uint64_t t3 = bench::now_ns();
        ours_ns += t1 - t0;
        serial_ns += t2 - t1;
        async_ns += t3 - t2;
        names += dns_round_names;
        // Checks, outside the timed parts, that the last name of the batch was cached with
        // dnsmasq's address. This adds at most one failure per round, whereas the C library's
        // failures count per name.
        str out;
        if (!server_dns_resolver.cache_lookup(str(batch_names.back().c_str()), dns_record_type::a, out, false) ||
            !(out == "192.0.2.1"))
            ++failures;
    }
    // Five rounds give 5000 names, so 10 ms in total would be 2000 ns per name. The 1 avoids a
    // division by zero if no round ran.
    double n = static_cast<double>(names ? names : 1);
    double o = static_cast<double>(ours_ns) / n, p1 = static_cast<double>(serial_ns) / n,
           p2 = static_cast<double>(async_ns) / n;
    state.counters["ours_ns_per_name"] = o;
    state.counters["getaddrinfo_ns_per_name"] = p1;
    state.counters["getaddrinfo_a_ns_per_name"] = p2;
    state.counters["ratio"] = p1 > 0 ? o / p1 : 0;
    state.counters["ratio2"] = p2 > 0 ? o / p2 : 0;
    state.counters["failures"] = failures;
    bench::record(bench::label_of(state, "resolve 1000 names via dnsmasq, per name"), state.iterations(), o,
                  "getaddrinfo", p1, "getaddrinfo_a", p2);
}
BENCHMARK(bm_dns_resolve_1000)
    ->ArgName("lock")
    ->Arg(1)
    ->Setup(bench::lock_setup)->Teardown(bench::lock_teardown)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

}  // namespace
