// Digest-authenticated registrations per second with sipp as the phones:
// each sipp call is a REGISTER, its 401 challenge, the REGISTER with the
// answer and the 200, through both halves in this one thread (the control
// half's UDP socket and main-loop pass, the server half's receive path,
// inbound processing and registrar, and the control side's registration
// code as the registrar tests' stand-in, fixed credentials).
//
// Counters: registrations per wall-clock second while sipp drives them at
// its full rate, and this thread's CPU microseconds per registration.  The
// threads are not started, so the lock mode is 0 (start-up mode); sipp runs
// in its own process on loopback.  Each iteration is one sipp run of
// `registrar_bench_calls` calls; a run that sipp does not finish cleanly
// marks the benchmark as failed.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "bench/bench_compare.h"
#include "channel/message.h"
#include "channel/queues.h"
#include "channel/srv_commands.h"
#include "core/timer.h"
#include "net/udp_socket.h"
#include "sip/installs.h"
#include "sip/registrar.h"
#include "system/control_loop.h"
#include "system/ipfilter.h"
#include "system/registry.h"
#include "tests/sip/registrar_control_stand_in.h"
#include "web/installs.h"

namespace {
constexpr int registrar_bench_calls = 2000;

const char* const registrar_bench_scenario = R"(<?xml version="1.0" encoding="ISO-8859-1" ?>
<scenario name="digest registration">
  <send retrans="500"><![CDATA[
REGISTER sip:[remote_ip]:[remote_port] SIP/2.0
Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch];rport
From: <sip:alice@pbx.example>;tag=[call_number]
To: <sip:alice@pbx.example>
Call-ID: [call_id]
CSeq: 1 REGISTER
Contact: <sip:alice@[local_ip]:[local_port]>
Expires: 3600
Max-Forwards: 70
Content-Length: 0

]]></send>
  <recv response="401" auth="true"/>
  <send retrans="500"><![CDATA[
REGISTER sip:[remote_ip]:[remote_port] SIP/2.0
Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch];rport
From: <sip:alice@pbx.example>;tag=[call_number]
To: <sip:alice@pbx.example>
Call-ID: [call_id]
CSeq: 2 REGISTER
Contact: <sip:alice@[local_ip]:[local_port]>
Expires: 3600
[authentication]
Max-Forwards: 70
Content-Length: 0

]]></send>
  <recv response="200"/>
</scenario>
)";

void registrar_bench_setting(const char* name, const char* value) {
    srv_soap_dispatch(msg_item(60, msg_item(85, str(name)) + msg_item(159, str(value))));
}

int registrar_bench_prepare() {
    static int port = [] {
        init_settings();
        ipfilter_reset_for_test();
        install_web();
        install_sip();
        registrar_control::install(false);
        for (const char* log : {"log_sip_register", "log_sip_subnot", "log_sip_dialog", "log_sip_other"})
            registrar_bench_setting(log, "false");
        registrar_bench_setting("ignore_wrong_domain", "false");
        registrar_bench_setting("reg_grace", "15");
        ipfilter_add_address(ip_adr::from_bytes(parse_ip_address(str("127.0.0.1")), 0), 32, true,
                             ipfilter_transport::sip_udp, 0, str());
        udp_socket& v4 = sip_udp_sockets()[0];
        if (!v4.open(0, parse_ip_address(str("127.0.0.1")))) return 0;
        std::ofstream("registrar_bench.xml") << registrar_bench_scenario;
        return static_cast<int>(v4.local_port());
    }();
    return port;
}

// One pass of the main loop, the server half's queue and the due control
// timers, as the threads would run them.
void registrar_bench_serve() {
    control_loop_pass(1);
    pbxsrv_soap();
    uint64_t now = 0;
    int32_t id = 0;
    for (int i = 0; i < 100 && http_thread_queue.delay(now, id) == 0; ++i) http_thread_queue.next();
}

// Runs sipp to the end while serving; its exit status.
int registrar_bench_run_sipp(int port) {
    std::string command = "sipp -sf registrar_bench.xml -m " + std::to_string(registrar_bench_calls) +
                          " -r 100000 -l 500 -t u1 -i 127.0.0.1 -p 0 -au alice -ap secret -nostdin -timeout 60s "
                          "127.0.0.1:" +
                          std::to_string(port) + " >/dev/null 2>&1";
    pid_t pid = fork();
    if (pid == 0) {
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) registrar_bench_serve();
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void bm_registrar_digest_registrations(benchmark::State& state) {
    int port = registrar_bench_prepare();
    if (port == 0) {
        state.SkipWithError("no UDP socket on 127.0.0.1");
        return;
    }
    double wall_s = 0, cpu_ns = 0;
    int64_t registrations = 0;
    for (auto _ : state) {
        reset_registrar();
        auto start = std::chrono::steady_clock::now();
        uint64_t cpu_start = bench::now_ns();
        int status = registrar_bench_run_sipp(port);
        cpu_ns += static_cast<double>(bench::now_ns() - cpu_start);
        wall_s += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (status != 0) {
            state.SkipWithError("sipp did not complete every registration");
            return;
        }
        registrations += registrar_bench_calls;
    }
    state.counters["registers_per_s"] = static_cast<double>(registrations) / wall_s;
    state.counters["cpu_us_per_register"] = cpu_ns / 1000.0 / static_cast<double>(registrations);
}
}  // namespace

BENCHMARK(bm_registrar_digest_registrations)
    ->ArgName("lock")
    ->Arg(0)
    ->Setup(bench::lock_setup)
    ->Teardown(bench::lock_teardown)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
