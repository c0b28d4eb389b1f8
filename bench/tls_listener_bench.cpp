// The TLS and DTLS handshakes of the system against OpenSSL on one core:
//  - the web server's TLS listener against "openssl s_server" with the same
//    chain (RSA-2048 leaf and its root), suite (ECDHE-RSA-AES128-GCM-SHA256,
//    TLS 1.2), group (P-256) and signature scheme (PKCS#1 v1.5 with
//    SHA-256): the main loop of this process serves a TLS web listener on
//    loopback, pinned to one CPU, while "openssl s_time -new" (pinned to
//    another CPU) opens connection after connection; then the same s_time
//    against s_server pinned to the first CPU;
//  - the DTLS server of browser calls against "openssl s_server -dtls1_2"
//    with the same P-256 certificate (the installation's "WebRTC"), suite
//    (ECDHE-ECDSA-AES128-SHA, the first this server chooses) and use_srtp:
//    sessions of this process on a UDP socket of loopback, one per client
//    address, while OpenSSL's DTLS client (calvorn_bench_dtls_client, on
//    the other CPU) makes handshake after handshake, each from a new socket.
//    s_server exchanges a cookie first (a Hello Verify Request); this server
//    sends none, and asks for a client certificate, which the client does
//    not send.
// Rounds of ours and the peer's alternate.  One client cannot keep a server
// busy (it spends more CPU per handshake than either server), so the
// handshakes per real second show the pair; what one server core can serve
// is the server's CPU time per handshake (the process's for ours,
// s_server's from /proc), and "core_ratio" compares those (above 1: one
// core of ours serves more).
//  - memory per idle TLS connection: 1 000 connections held by a Python
//    client after their handshakes, weighed as the growth of this
//    process's resident memory (s_server serves one connection at a time,
//    so it has no figure here).
// The loop runs as in the server, locking on and ctrl_run_mutex held.
// CALVORN_CRYPTO_PORTABLE runs our ciphers, digests and public-key products
// portable (bench/crypto_paths.h).  Needs two CPUs, openssl, python3
// (scripts/install-deps.sh) and, for DTLS, calvorn_bench_dtls_client beside
// calvorn_bench (run from the build directory).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "bench/bench_compare.h"
#include "bench/crypto_paths.h"
#include "core/clock.h"
#include "core/file.h"
#include "core/named_mutex.h"
#include "crypto/default_certificates.h"
#include "crypto/tls.h"
#include "crypto/tls_services.h"
#include "system/control_loop.h"
#include "system/ipfilter.h"
#include "system/registry.h"
#include "tests/crypto/dtls_test_util.h"
#include "web/http_request.h"
#include "web/installs.h"

namespace {

const char* const suite = "ECDHE-RSA-AES128-GCM-SHA256";
const char* const dtls_suite = "ECDHE-ECDSA-AES128-SHA";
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
        // The root alone, for s_server to send the same chain as ours.
        int root = texts.certificate.find_last(str("-----BEGIN CERTIFICATE-----"));
        if (root <= 0) return;
        write_file(texts.certificate.mid(root), str("bench_root.pem"));
        write_file(texts.ec_certificate, str("bench_ec.pem"));
        write_file(texts.ec_key, str("bench_ec_key.pem"));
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

// The handshakes a load made: the count that begins s_time's line "N
// connections in ..." or the DTLS client's "N handshakes in ..."; 0 when
// there is none.  (The rates s_time prints are per second of its own CPU
// time and per whole real second, neither of them the server's.)
double handshakes_done(const std::string& out) {
    for (const char* word : {" connections in ", " handshakes in "}) {
        size_t at = out.find(word);
        if (at == std::string::npos) continue;
        size_t start = out.rfind('\n', at);
        start = start == std::string::npos ? 0 : start + 1;
        return std::stod(out.substr(start, at - start));
    }
    return 0;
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

// The CPU time of this process and of another one, in microseconds.
double own_cpu_us() {
    rusage u;
    getrusage(RUSAGE_SELF, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e6 + u.ru_utime.tv_usec + u.ru_stime.tv_usec;
}

double process_cpu_us(const std::string& pid) {
    std::ifstream stat("/proc/" + pid + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    size_t at = text.rfind(')');
    if (at == std::string::npos) return 0;
    std::istringstream fields(text.substr(at + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14 || i == 15) ticks += std::stod(field);  // utime, stime
    }
    return ticks * 1e6 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Starts "openssl s_server" on the server CPU with the arguments; its pid,
// once it listens on the port.
std::string start_s_server(int cpu, int port, const std::string& arguments, bool udp) {
    std::string command = "taskset -c " + std::to_string(cpu) + " openssl s_server -quiet -accept " +
                          std::to_string(port) + " " + arguments + " >/dev/null 2>&1 & echo $!";
    std::string pid = run_while_serving(command, false);
    while (!pid.empty() && (pid.back() == '\n' || pid.back() == ' ')) pid.pop_back();
    if (udp) {
        usleep(300000);  // nothing to connect to on UDP: s_server needs a moment to bind
    } else {
        wait_for_port(port);
    }
    return pid;
}

// One server's rounds: the handshakes its load made, the real time they
// took and the server's CPU time meanwhile.
struct server_rounds {
    double handshakes = 0, seconds = 0, cpu_us = 0;

    // Runs one round: `serve` runs the load and returns its output, `cpu`
    // reads the server's CPU time in microseconds.
    template <class Serve, class Cpu>
    void round(Serve serve, Cpu cpu) {
        double cpu_before = cpu();
        auto start = std::chrono::steady_clock::now();
        std::string out = serve();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        cpu_us += cpu() - cpu_before;
        handshakes += handshakes_done(out);
    }
    double per_second() const { return seconds > 0 ? handshakes / seconds : 0; }
    double cpu_per_handshake_us() const { return handshakes > 0 ? cpu_us / handshakes : 0; }
};

// The counters: handshakes per real second of each server under the same
// load and their ratio (above 1: ours serves more), and each server's CPU
// time per handshake with the ratio of the handshakes one core of each
// serves (theirs over ours; above 1: one core of ours serves more).  The
// summary compares the CPU time per handshake.
void report_handshakes(benchmark::State& state, const server_rounds& ours, const server_rounds& theirs,
                       const char* label) {
    state.counters["ours_per_s"] = ours.per_second();
    state.counters["openssl_per_s"] = theirs.per_second();
    state.counters["ratio"] = theirs.per_second() > 0 ? ours.per_second() / theirs.per_second() : 0;
    state.counters["ours_cpu_us"] = ours.cpu_per_handshake_us();
    state.counters["openssl_cpu_us"] = theirs.cpu_per_handshake_us();
    state.counters["core_ratio"] =
        ours.cpu_per_handshake_us() > 0 ? theirs.cpu_per_handshake_us() / ours.cpu_per_handshake_us() : 0;
    bench::record(label, static_cast<int64_t>(ours.handshakes), 1e3 * ours.cpu_per_handshake_us(), "s_server",
                  1e3 * theirs.cpu_per_handshake_us(), nullptr, 0);
}

// The benchmark's rounds, ours (`ours_round` serves the load and returns its
// output) and the peer's (the load command against s_server `pid`)
// alternating under ctrl_run_mutex; then s_server is stopped and the
// figures reported.
template <class Ours>
void alternate_rounds(benchmark::State& state, const std::string& pid, Ours ours_round, const std::string& peer_load,
                      const char* label) {
    ctrl_run_mutex.lock("alternate_rounds", 1);
    server_rounds ours, theirs;
    for (auto _ : state) {
        ours.round(ours_round, own_cpu_us);
        theirs.round([&] { return run_while_serving(peer_load, false); }, [&] { return process_cpu_us(pid); });
    }
    ctrl_run_mutex.unlock("alternate_rounds", 2);
    run_while_serving("kill " + pid + " 2>/dev/null", false);
    report_handshakes(state, ours, theirs, label);
}

void bm_tls_listener_handshakes(benchmark::State& state) {
    bench::crypto_portable_forced();
    listener_fixture& f = fixture();
    if (!f.ready) {
        state.SkipWithError("needs two CPUs and the TLS listener");
        return;
    }
    pin_to(f.server_cpu);
    int peer_port = free_tcp_port();
    std::string pid =
        start_s_server(f.server_cpu, peer_port,
                       std::string("-cert bench_chain.pem -cert_chain bench_root.pem -key bench_key.pem -tls1_2 "
                                   "-groups P-256 -sigalgs RSA+SHA256 -cipher ") +
                           suite,
                       false);
    alternate_rounds(
        state, pid, [&] { return run_while_serving(s_time(f.client_cpu, f.port), true); },
        s_time(f.client_cpu, peer_port), "TLS 1.2 ECDHE-RSA handshake, server CPU (listener)");
}
BENCHMARK(bm_tls_listener_handshakes)->Apply(bench::live_lock)->Iterations(3)->UseRealTime()->Unit(benchmark::kSecond);

// A DTLS server for the benchmark: one session per client address on a UDP
// socket of loopback, each sending its flights as the owner of a browser
// call does; a session is dropped once its handshake is complete (its last
// flight sent) or has failed.
class dtls_bench_server {
public:
    int port() const { return socket_.port(); }

    // Runs the command while serving datagrams; its standard output.
    std::string run(const std::string& command) {
        FILE* p = popen(command.c_str(), "r");
        if (!p) return std::string();
        int out_fd = fileno(p);
        std::string out;
        for (;;) {
            pollfd fds[2] = {{socket_.fd(), POLLIN, 0}, {out_fd, POLLIN, 0}};
            if (poll(fds, 2, 100) <= 0) continue;
            if (fds[0].revents & POLLIN) serve_datagram();
            if (fds[1].revents & (POLLIN | POLLHUP)) {
                char buf[4096];
                ssize_t n = read(out_fd, buf, sizeof buf);
                if (n > 0) out.append(buf, static_cast<size_t>(n));
                if (n <= 0) break;
            }
        }
        pclose(p);
        sessions_.clear();
        return out;
    }

private:
    void serve_datagram() {
        sockaddr_in from{};
        socklen_t len = sizeof from;
        char buffer[65536];
        ssize_t n = recvfrom(socket_.fd(), buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &len);
        if (n <= 0) return;
        int peer = ntohs(from.sin_port);
        auto found = sessions_.find(peer);
        if (found == sessions_.end()) {
            // Only a Client Hello (a handshake record of epoch 0 with message
            // type 1) opens a session: the close_notify of a finished one
            // comes after it was dropped.
            const auto* b = reinterpret_cast<const uint8_t*>(buffer);
            if (n < 14 || b[0] != 22 || b[3] != 0 || b[4] != 0 || b[13] != 1) return;
            found = sessions_.emplace(peer, tls()).first;
            set_tls_parameters(found->second);
            found->second.start_dtls(false);
        }
        tls& session = found->second;
        session.receive_dtls(str(buffer, static_cast<int>(n)));
        if (session.flight_ready) {
            for (const str& d : pack_flight(session.dtls_flight()))
                sendto(socket_.fd(), d.c_str(), static_cast<size_t>(d.length()), 0, reinterpret_cast<sockaddr*>(&from),
                       len);
        }
        if (session.handshake_complete || session.failed || session.input_closed) sessions_.erase(found);
    }

    udp_endpoint socket_;
    std::map<int, tls> sessions_;
};

std::string dtls_client(int cpu, int port) {
    return "taskset -c " + std::to_string(cpu) + " ./bench/calvorn_bench_dtls_client " + std::to_string(port) + " " +
           std::to_string(round_seconds) + " " + dtls_suite + " 2>&1";
}

void bm_dtls_handshakes(benchmark::State& state) {
    bench::crypto_portable_forced();
    listener_fixture& f = fixture();
    if (!f.ready) {
        state.SkipWithError("needs two CPUs and the default certificates");
        return;
    }
    if (access("bench/calvorn_bench_dtls_client", X_OK) != 0) {
        state.SkipWithError("run from the build directory, with calvorn_bench_dtls_client built");
        return;
    }
    pin_to(f.server_cpu);
    int peer_port = free_tcp_port();
    std::string pid = start_s_server(f.server_cpu, peer_port,
                                     std::string("-dtls1_2 -cert bench_ec.pem -key bench_ec_key.pem -groups P-256 "
                                                 "-sigalgs ECDSA+SHA256 -use_srtp SRTP_AES128_CM_SHA1_80 -cipher ") +
                                         dtls_suite,
                                     true);
    dtls_bench_server server;
    alternate_rounds(
        state, pid, [&] { return server.run(dtls_client(f.client_cpu, server.port())); },
        dtls_client(f.client_cpu, peer_port), "DTLS 1.2 ECDHE-ECDSA handshake, server CPU");
}
BENCHMARK(bm_dtls_handshakes)->Apply(bench::live_lock)->Iterations(3)->UseRealTime()->Unit(benchmark::kSecond);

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
