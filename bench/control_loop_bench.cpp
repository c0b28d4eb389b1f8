// The control loop and the location scopes against their bare peers:
//  - one idle pass of the control main loop (flush hook, poll set filled
//    from every source, the lock released and taken again around a poll
//    with time-out 0) with 0, 1 000 and 5 000 accepted idle connections,
//    against a bare poll() loop that fills a pollfd array with the same
//    descriptors (listener and connections), polls and scans it;
//  - entering and leaving a `location_scope` with both thresholds at 0 and
//    the log-location switch off, against one read of the monotonic clock.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "bench/bench_compare.h"
#include "core/clock.h"
#include "core/named_mutex.h"
#include "system/control_loop.h"
#include "system/location_scope.h"
#include "system/registry.h"
#include "web/http_request.h"
#include "web/installs.h"

namespace {

// Accepted idle connections on one web listener on loopback, taken in by
// passes of the loop itself; grows the set to `count` (the sizes run in
// ascending order).
struct idle_connections {
    idle_connections() {
        rlimit r;
        getrlimit(RLIMIT_NOFILE, &r);
        rlim_t need = 12000;
        if (r.rlim_cur < need && r.rlim_max >= need) {
            r.rlim_cur = need;
            setrlimit(RLIMIT_NOFILE, &r);
        }
        install_web();
        ctrl_write_setting(setting_http_threads, str("100000"));
        listener_entry& l = listener_list().emplace_back();
        l.type = listener_protocol::web;
        if (!l.listener.listen(0, parse_ip_address(str("127.0.0.1")))) return;
        l.listener.set_backlog(128);
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(l.port()));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    }
    void grow_to(int count) {
        for (int i = static_cast<int>(clients.size()); i < count; ++i) {
            int fd = socket(AF_INET, SOCK_STREAM, 0);
            if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) break;
            clients.push_back(fd);
            // One connection is accepted per readable pass.
            control_loop_pass(0);
        }
        for (int i = 0; i < count + 100 && static_cast<int>(connection_map().size()) < count; ++i)
            control_loop_pass(10);
    }
    sockaddr_in address{};
    std::vector<int> clients;
};

void bm_control_loop_pass(benchmark::State& state) {
    int count = static_cast<int>(state.range(1));
    static idle_connections connections;
    connections.grow_to(count);
    if (static_cast<int>(connection_map().size()) != count) {
        state.SkipWithError("could not open the connections");
        return;
    }
    std::vector<int> all;
    for (auto& [id, r] : connection_map()) all.push_back(r.socket.fd());
    for (listener_entry& l : listener_list()) all.push_back(l.fd());
    std::vector<pollfd> bare;
    ctrl_run_mutex.lock("bm_control_loop_pass", 1);
    auto ours = [&] { control_loop_pass(0); };
    auto peer = [&] {
        bare.clear();
        for (int fd : all) bare.push_back(pollfd{fd, POLLIN, 0});
        int n = poll(bare.data(), bare.size(), 0);
        int ready = 0;
        if (n > 0)
            for (const pollfd& p : bare) ready += (p.revents & POLLIN) != 0;
        benchmark::DoNotOptimize(ready);
    };
    std::string what = "control loop idle pass, " + std::to_string(count) + " connections";
    bench::compare(state, what.c_str(), ours, "poll", peer);
    ctrl_run_mutex.unlock("bm_control_loop_pass", 2);
    state.counters["connections"] = static_cast<double>(connection_map().size());
}
// As in the running process: locking on, the loop holding ctrl_run_mutex.
BENCHMARK(bm_control_loop_pass)
    ->ArgNames({"lock", "connections"})
    ->Args({1, 0})
    ->Args({1, 1000})
    ->Args({1, 5000})
    ->Setup(bench::lock_setup)->Teardown(bench::lock_teardown)
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(1.0);

void bm_location_scope(benchmark::State& state) {
    auto ours = [] {
        location_scope scope("Bench unit");
        benchmark::ClobberMemory();
    };
    auto peer = [] {
        timespec t;
        clock_gettime(CLOCK_MONOTONIC, &t);
        benchmark::DoNotOptimize(t);
    };
    bench::compare(state, "location_scope, thresholds 0", ours, "clock_gettime", peer);
}
BENCHMARK(bm_location_scope)->Apply(bench::lock_modes)->MinTime(0.2);

}  // namespace
