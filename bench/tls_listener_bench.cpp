// The web server's TLS listener against "openssl s_server" with the same
// certificate (RSA-2048 leaf under its root) and suite
// (ECDHE-RSA-AES128-GCM-SHA256, TLS 1.2):
//  - full handshakes per second on one core: the main loop of this process
//    serves a TLS web listener on loopback, pinned to one CPU, while
//    "openssl s_time -new" (pinned to another CPU) opens connection after
//    connection; then the same s_time against s_server pinned to the first
//    CPU.  Rounds of ours and the peer's alternate; the counters give the
//    connections per real second of each and the ratio (above 1: ours
//    serves more);
//  - memory per idle TLS connection: 1 000 connections held by a Python
//    client after their handshakes, weighed as the growth of this
//    process's resident memory (s_server serves one connection at a time,
//    so it has no figure here).
// The loop runs as in the server, locking on and ctrl_run_mutex held.
// Needs two CPUs, openssl and python3 (scripts/install-deps.sh).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "bench/bench_compare.h"
#include "core/clock.h"
#include "core/file.h"
#include "core/named_mutex.h"
#include "crypto/default_certificates.h"
#include "system/control_loop.h"
#include "system/ipfilter.h"
#include "system/registry.h"
#include "web/http_request.h"
#include "web/installs.h"

namespace {

const char* const suite = "ECDHE-RSA-AES128-GCM-SHA256";
constexpr int idle_count = 1000;
constexpr int round_seconds = 3;

struct listener_fixture {
    int port = 0;
    int server_cpu = 0;
    int client_cpu = 1;
    bool ready = false;

    listener_fixture() {
        rlimit r;
        getrlimit(RLIMIT_NOFILE, &r);
        if (r.rlim_cur < 4096 && r.rlim_max >= 4096) {
            r.rlim_cur = 4096;
            setrlimit(RLIMIT_NOFILE, &r);
        }
        cpu_set_t allowed;
        CPU_ZERO(&allowed);
        sched_getaffinity(0, sizeof allowed, &allowed);
        int found = 0;
        for (int cpu = 0; cpu < CPU_SETSIZE && found < 2; ++cpu) {
            if (!CPU_ISSET(cpu, &allowed)) continue;
            (found == 0 ? server_cpu : client_cpu) = cpu;
            ++found;
        }
        if (found < 2) return;
        default_certificate_texts texts = generate_default_certificates(now_ms());
        if (!load_default_certificates(texts)) return;
        write_file(texts.certificate, str("bench_chain.pem"));
        write_file(texts.key, str("bench_key.pem"));
        install_web();
        ctrl_write_setting(setting_http_threads, str("100000"));
        // The load comes from loopback: listed, it is never blacklisted.
        ipfilter_add_address(ip_adr::from_bytes(parse_ip_address(str("127.0.0.1")), 0), 32, true,
                             ipfilter_transport::http, 0, str("benchmark"));
        listener_entry& l = listener_list().emplace_back();
        l.type = listener_protocol::web;
        l.tls = true;
        if (!l.listener.listen(0, parse_ip_address(str("127.0.0.1")), true)) return;
        l.listener.set_backlog(128);
        port = l.port();
        ready = true;
    }
};

listener_fixture& fixture() {
    static listener_fixture* f = new listener_fixture();
    return *f;
}

void pin_to(int cpu) {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    sched_setaffinity(0, sizeof one, &one);
}

// Runs the command while this thread serves the main loop (or only waits,
// when `serve` is false); its standard output.
std::string run_while_serving(const std::string& command, bool serve) {
    FILE* p = popen(command.c_str(), "r");
    if (!p) return std::string();
    int fd = fileno(p);
    if (serve) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    std::string out;
    for (;;) {
        if (serve) control_loop_pass(1);
        char buf[4096];
        ssize_t n = read(fd, buf, sizeof buf);
        if (n > 0) out.append(buf, static_cast<size_t>(n));
        if (n == 0) break;
    }
    pclose(p);
    return out;
}

// Connections per real second from s_time's line "N connections in T real
// seconds"; 0 when it printed none.
double connections_per_second(const std::string& out) {
    size_t at = out.find(" connections in ");
    if (at == std::string::npos) return 0;
    size_t start = out.rfind('\n', at);
    start = start == std::string::npos ? 0 : start + 1;
    double n = std::stod(out.substr(start, at - start));
    double seconds = std::stod(out.substr(at + 16));
    return seconds > 0 ? n / seconds : 0;
}

std::string s_time(int cpu, int port) {
    return "taskset -c " + std::to_string(cpu) + " openssl s_time -connect 127.0.0.1:" + std::to_string(port) +
           " -new -tls1_2 -cipher " + suite + " -time " + std::to_string(round_seconds) + " 2>&1";
}

// A port of 127.0.0.1 that nothing uses now.
int free_tcp_port() {
    tcp_listener probe;
    if (!probe.listen(0, parse_ip_address(str("127.0.0.1")))) return 0;
    int port = probe.port();
    probe.close();
    return port;
}

// Waits (at most 10 s) until something listens on the loopback port.
void wait_for_port(int port) {
    for (int i = 0; i < 200; ++i) {
        int status = 0;
        std::string probe = "timeout 1 bash -c '</dev/tcp/127.0.0.1/" + std::to_string(port) + "' 2>/dev/null";
        FILE* p = popen(probe.c_str(), "r");
        if (!p) return;
        status = pclose(p);
        if (status == 0) return;
        usleep(50000);
    }
}

long resident_kib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return 0;
}

void bm_tls_listener_handshakes(benchmark::State& state) {
    listener_fixture& f = fixture();
    if (!f.ready) {
        state.SkipWithError("needs two CPUs and the TLS listener");
        return;
    }
    pin_to(f.server_cpu);
    int peer_port = free_tcp_port();
    std::string server = "taskset -c " + std::to_string(f.server_cpu) + " openssl s_server -quiet -accept " +
                         std::to_string(peer_port) + " -cert bench_chain.pem -key bench_key.pem -tls1_2 -cipher " +
                         suite + " >/dev/null 2>&1 & echo $!";
    std::string pid = run_while_serving(server, false);
    while (!pid.empty() && (pid.back() == '\n' || pid.back() == ' ')) pid.pop_back();
    wait_for_port(peer_port);
    ctrl_run_mutex.lock("bm_tls_listener_handshakes", 1);
    double ours = 0, theirs = 0;
    int rounds = 0;
    for (auto _ : state) {
        ours += connections_per_second(run_while_serving(s_time(f.client_cpu, f.port), true));
        theirs += connections_per_second(run_while_serving(s_time(f.client_cpu, peer_port), false));
        ++rounds;
    }
    ctrl_run_mutex.unlock("bm_tls_listener_handshakes", 2);
    run_while_serving("kill " + pid + " 2>/dev/null", false);
    state.counters["ours_per_s"] = ours / rounds;
    state.counters["openssl_per_s"] = theirs / rounds;
    state.counters["ratio"] = theirs > 0 ? ours / theirs : 0;
    bench::record("TLS 1.2 ECDHE-RSA handshakes per second (listener)", rounds, theirs > 0 ? 1e9 / (ours / rounds) : 0,
                  "s_server", theirs > 0 ? 1e9 / (theirs / rounds) : 0, nullptr, 0);
}
BENCHMARK(bm_tls_listener_handshakes)->Apply(bench::live_lock)->Iterations(3)->UseRealTime()->Unit(benchmark::kSecond);

// 1 000 TLS connections held idle after their handshakes.
void bm_idle_tls_connection_memory(benchmark::State& state) {
    listener_fixture& f = fixture();
    if (!f.ready) {
        state.SkipWithError("needs two CPUs and the TLS listener");
        return;
    }
    const char* client = R"(
import os, socket, ssl, sys, time
context = ssl.create_default_context()
context.check_hostname = False
context.verify_mode = ssl.CERT_NONE
context.maximum_version = ssl.TLSVersion.TLSv1_2
context.set_ciphers(sys.argv[3])
held = []
for _ in range(int(sys.argv[2])):
    held.append(context.wrap_socket(socket.create_connection(("127.0.0.1", int(sys.argv[1])))))
print("held", len(held), flush=True)
while not os.path.exists("release"):
    time.sleep(0.05)
)";
    write_file(str(client), str("idle_clients.py"));
    remove_file(str("release"), true);
    pin_to(f.server_cpu);
    ctrl_run_mutex.lock("bm_idle_tls_connection_memory", 1);
    for (int i = 0; i < 20; ++i) control_loop_pass(1);
    double per_connection = 0;
    size_t before_connections = connection_map().size();
    for (auto _ : state) {
        long before = resident_kib();
        std::string command = "taskset -c " + std::to_string(f.client_cpu) + " python3 idle_clients.py " +
                              std::to_string(f.port) + " " + std::to_string(idle_count) + " " + suite + " 2>&1";
        FILE* p = popen(command.c_str(), "r");
        int fd = fileno(p);
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
        std::string out;
        while (out.find("held") == std::string::npos) {
            control_loop_pass(1);
            char buf[256];
            ssize_t n = read(fd, buf, sizeof buf);
            if (n > 0) out.append(buf, static_cast<size_t>(n));
            if (n == 0) break;
        }
        for (int i = 0; i < 50; ++i) control_loop_pass(1);
        long after = resident_kib();
        per_connection = static_cast<double>(after - before) * 1024.0 / idle_count;
        state.counters["connections"] = static_cast<double>(connection_map().size() - before_connections);
        write_file(str("go"), str("release"));
        for (int i = 0; i < 2000 && connection_map().size() > before_connections; ++i) control_loop_pass(5);
        pclose(p);
    }
    ctrl_run_mutex.unlock("bm_idle_tls_connection_memory", 2);
    state.counters["bytes_per_connection"] = per_connection;
    state.counters["sizeof_http_request"] = static_cast<double>(sizeof(http_request));
}
BENCHMARK(bm_idle_tls_connection_memory)->Apply(bench::live_lock)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
