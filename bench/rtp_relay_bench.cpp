// The RTP media path against a bare UDP echo in the same run.
//   rtp_relay      - CPU per relayed G.711 packet: N calls of two ports,
//                    each first port receiving one 172-byte packet per
//                    batch on loopback; the timed work is one pass of the
//                    RTP loop's media side (zero wait on the event set,
//                    receive, receive path, forwarding, sending) and, when
//                    transcoding (PCMU in, PCMA out), the two 10 ms ticks
//                    of the send clock that send the packet.  The peer is
//                    a bare epoll + recvfrom + sendto echo of the same
//                    datagrams over N sockets.  The packets sent by the
//                    far end and the draining of the sink are untimed.
//   rtp_idle_pass  - one pass of the media side over 1000 ports in use
//                    without traffic (1000 RTP/RTCP pairs) against building
//                    and polling the same descriptors bare (what a loop
//                    that polls every socket pays).
//   rtp_send_spacing - 100 sending ports on the real clock for 2 s through
//                    the real RTP loop; a second thread reads the sink and
//                    takes the kernel's receive stamp of every datagram.
//                    The loop runs under SCHED_RR at the lowest priority
//                    as the RTP thread does (counter sched_rr: 1 when the
//                    system allowed it).  Counter p99_dev_ms: the 99th
//                    percentile of |arrival spacing - 20 ms| per stream.
// Calls: 100 and 500 (the table holds 1024 ports, so 512 two-port calls at
// most).  Lock mode: live (the RTP thread runs with locking on).
#include <benchmark/benchmark.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <thread>
#include <vector>

#include "bench_compare.h"
#include "channel/rtp_thread.h"
#include "core/clock.h"
#include "core/named_mutex.h"
#include "core/timer.h"
#include "media/call_port/call_port_table.h"
#include "media/codec_registry.h"
#include "media/rtp_loop_media.h"
#include "media/rtp_sending.h"
#include "net/event_set.h"
#include "net/poll_set.h"

namespace {

constexpr int relay_payload = 160;

str relay_bench_packet(uint32_t seq, uint32_t ts) {
    str p;
    p += static_cast<char>(0x80);
    p += static_cast<char>(0);
    p += static_cast<char>(seq >> 8 & 0xFF);
    p += static_cast<char>(seq & 0xFF);
    for (int k = 3; k >= 0; --k) p += static_cast<char>(ts >> (8 * k) & 0xFF);
    p += str("BNCH", 4);
    p += str(static_cast<unsigned char>(0xD5), relay_payload);
    return p;
}

uint32_t rtp_u32_of(const str& packet) {
    return static_cast<uint32_t>(packet.at(8)) << 24 | static_cast<uint32_t>(packet.at(9)) << 16 |
           static_cast<uint32_t>(packet.at(10)) << 8 | static_cast<uint32_t>(packet.at(11));
}

ip_adr relay_bench_loopback(int32_t port) { return ip_adr::from_bytes(str("\x7F\x00\x00\x01", 4), port); }

// The ports of the run: `calls` pairs, first ports receiving, second
// ports sending to the sink.
struct relay_bench_calls {
    std::vector<int32_t> in, out;
    udp_socket far, sink;

    relay_bench_calls(int calls, bool transcode) {
        static bool made = [] {
            register_codecs();
            create_call_ports();
            return true;
        }();
        (void)made;
        far.open(0, str("127.0.0.1"));
        sink.open(0, str("127.0.0.1"));
        int buffer = 8 << 20;
        setsockopt(sink.fd(), SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
        for (int c = 0; c < calls; ++c) {
            int32_t a = port(str("bench-in-%d", format_arg_int(c)), codec_pcmu);
            int32_t b = port(str("bench-out-%d", format_arg_int(c)), transcode ? codec_pcma : codec_pcmu);
            call_port& pa = call_ports[static_cast<size_t>(a)];
            call_port& pb = call_ports[static_cast<size_t>(b)];
            pa.set_rtp_dest({b});
            pb.set_rtp_dest({a});
            pb.sdp_media_adr = relay_bench_loopback(sink.local_port());
            pb.update_rtp_dest();
            if (transcode) {
                pb.strict_codec = true;
                start_sending(pb);
            } else {
                pa.determine_pt_mode();
                pb.determine_pt_mode();
            }
            in.push_back(a);
            out.push_back(b);
        }
        stop_rtp_clock();
    }
    ~relay_bench_calls() { release(); }
    // Frees the ports; the caller holds srv_run_mutex.
    void release() {
        for (int32_t i : in) erase_call_port(i);
        for (int32_t i : out) erase_call_port(i);
        in.clear();
        out.clear();
        stop_rtp_clock();
        while (rtp_thread_queue.size() > 0) rtp_thread_queue.next();
    }
    int32_t port(const str& call_id, int32_t codec) {
        int32_t i = allocate_call_port(call_id, str("t"));
        call_port& p = call_ports[static_cast<size_t>(i)];
        p.prepare_dialog(call_id);
        p.port_range_begin = 46000;
        p.port_range_end = 60000;
        p.allocate_ports();
        p.srtp_tx_key.clear();
        p.symmetric_rtp = false;
        p.call_state = 200;
        p.ptime = 20;
        p.codec = codec;
        add_payload_mapping(p.payload_maps, static_payload_type(codec_pcmu), codec_pcmu);
        if (codec != codec_pcmu) add_payload_mapping(p.payload_maps, static_payload_type(codec), codec);
        return i;
    }
    void drain() {
        static char buffer[2048];
        while (recv(sink.fd(), buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
        }
    }
};

void bm_rtp_relay(benchmark::State& state) {
    const int calls = static_cast<int>(state.range(1));
    const bool transcode = state.range(2) != 0;
    srv_run_mutex.lock("bm_rtp_relay", 1);
    relay_bench_calls run(calls, transcode);
    // The bare echo: as many sockets, the same datagrams, one poll.
    std::vector<udp_socket> echo(static_cast<size_t>(calls));
    for (udp_socket& s : echo) s.open(0, str("127.0.0.1"));
    std::vector<ip_adr> to_ours, to_echo;
    for (int32_t i : run.in) to_ours.push_back(relay_bench_loopback(call_ports[static_cast<size_t>(i)].rtp_socket.local_port()));
    for (udp_socket& s : echo) to_echo.push_back(relay_bench_loopback(s.local_port()));
    ip_adr sink = relay_bench_loopback(run.sink.local_port());
    event_set& set = rtp_event_set();
    event_set echo_set;
    for (size_t k = 0; k < echo.size(); ++k) echo_set.add(echo[k].fd(), k);
    char buffer[2048];
    uint32_t seq = 1;
    uint64_t ours_ns = 0, echo_ns = 0;
    int64_t packets = 0;
    for (auto _ : state) {
        str packet = relay_bench_packet(seq, seq * 160);
        ++seq;
        for (const ip_adr& a : to_ours) {
            run.far.set_destination(a);
            run.far.send(packet);
        }
        uint64_t t0 = bench::now_ns();
        int ready = set.wait(0);
        if (ready > 0) serve_media_sockets(set, ready, clock_ns());
        if (transcode) {
            next_rtp_batch();
            next_rtp_batch();
        }
        uint64_t t1 = bench::now_ns();
        run.drain();
        for (const ip_adr& a : to_echo) {
            run.far.set_destination(a);
            run.far.send(packet);
        }
        uint64_t t2 = bench::now_ns();
        int echo_ready = echo_set.wait(0);
        sockaddr_storage from;
        sockaddr_storage to;
        socklen_t to_length = sink.to_sockaddr(to);
        for (int r = 0; r < echo_ready; ++r) {
            const int fd = echo[echo_set.token(r)].fd();
            socklen_t from_length = sizeof from;
            ssize_t n = recvfrom(fd, buffer, sizeof buffer, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &from_length);
            if (n > 0) sendto(fd, buffer, static_cast<size_t>(n), 0, reinterpret_cast<sockaddr*>(&to), to_length);
        }
        uint64_t t3 = bench::now_ns();
        run.drain();
        ours_ns += t1 - t0;
        echo_ns += t3 - t2;
        packets += calls;
    }
    run.release();
    srv_run_mutex.unlock("bm_rtp_relay", 1);
    double n = static_cast<double>(packets ? packets : 1);
    double o = static_cast<double>(ours_ns) / n, e = static_cast<double>(echo_ns) / n;
    using benchmark::Counter;
    state.counters["ours_ns"] = Counter(o);
    state.counters["echo_ns"] = Counter(e);
    state.counters["ratio"] = Counter(e > 0 ? o / e : 0);
    bench::record(bench::label_of(state, transcode ? "RTP transcoded PCMU->PCMA per packet" : "RTP pass-through per packet"),
                  state.iterations(), o, "udp echo", e, nullptr, 0);
}

void bm_rtp_idle_pass(benchmark::State& state) {
    srv_run_mutex.lock("bm_rtp_idle_pass", 1);
    relay_bench_calls run(500, false);
    event_set& set = rtp_event_set();
    poll_set bare;
    std::vector<int> fds;
    for (const auto& [id, i] : call_port_map) {
        const call_port& p = call_ports[static_cast<size_t>(i)];
        for (const udp_socket* s : {&p.rtp_socket, &p.rtcp_socket, &p.rtp_socket6, &p.rtcp_socket6})
            if (s->is_open()) fds.push_back(s->fd());
    }
    uint64_t ours_ns = 0, bare_ns = 0;
    int64_t passes = 0;
    for (auto _ : state) {
        uint64_t t0 = bench::now_ns();
        int ready = set.wait(0);
        if (ready > 0) serve_media_sockets(set, ready, clock_ns());
        uint64_t t1 = bench::now_ns();
        bare.clear();
        for (int fd : fds) bare.add(fd, true, false);
        bare.wait(0);
        uint64_t t2 = bench::now_ns();
        ours_ns += t1 - t0;
        bare_ns += t2 - t1;
        ++passes;
    }
    run.release();
    srv_run_mutex.unlock("bm_rtp_idle_pass", 1);
    double n = static_cast<double>(passes ? passes : 1);
    double o = static_cast<double>(ours_ns) / n, b = static_cast<double>(bare_ns) / n;
    using benchmark::Counter;
    state.counters["ours_ns"] = Counter(o);
    state.counters["bare_poll_ns"] = Counter(b);
    state.counters["ratio"] = Counter(b > 0 ? o / b : 0);
    bench::record(bench::label_of(state, "RTP loop pass, 1000 idle ports"), state.iterations(), o, "bare poll", b,
                  nullptr, 0);
}

void bm_rtp_send_spacing(benchmark::State& state) {
    for (auto _ : state) {
        srv_run_mutex.lock("bm_rtp_send_spacing", 1);
        relay_bench_calls run(100, true);
        // Unlinked, so every interval sends coded silence (a linked port
        // whose peer is quiet would suppress it).
        for (size_t k = 0; k < run.out.size(); ++k) {
            call_ports[static_cast<size_t>(run.in[k])].set_rtp_dest({});
            call_ports[static_cast<size_t>(run.out[k])].set_rtp_dest({});
            start_sending(call_ports[static_cast<size_t>(run.out[k])]);
        }
        std::atomic<bool> stop{false};
        std::map<uint32_t, std::vector<uint64_t>> arrivals;  // by SSRC
        std::thread stamper([&] {
            char buffer[2048];
            while (!stop.load()) {
                pollfd p{run.sink.fd(), POLLIN, 0};
                if (poll(&p, 1, 50) <= 0) continue;
                str data;
                ip_adr from;
                if (!run.sink.receive_into(data, from, buffer, sizeof buffer) || data.length() < 12) continue;
                // The kernel's stamp: the send time on loopback, whatever
                // this thread's own scheduling.
                arrivals[rtp_u32_of(data)].push_back(run.sink.receive_time(clock_ns()));
            }
        });
        // The loop runs on a thread of its own under the RTP thread's
        // scheduling policy (round robin at the lowest real-time priority)
        // when the system allows it.
        bool real_time = false;
        srv_run_mutex.unlock("bm_rtp_send_spacing", 2);
        std::thread loop_thread([&] {
            sched_param param{};
            param.sched_priority = sched_get_priority_min(SCHED_RR);
            real_time = pthread_setschedparam(pthread_self(), SCHED_RR, &param) == 0;
            srv_run_mutex.lock("bm_rtp_send_spacing", 3);
            rtp_loop_state loop;
            uint64_t end = clock_ns() + s_to_ns(2);
            while (clock_ns() < end) rtp_loop_pass(loop);
            srv_run_mutex.unlock("bm_rtp_send_spacing", 4);
        });
        loop_thread.join();
        stop = true;
        stamper.join();
        srv_run_mutex.lock("bm_rtp_send_spacing", 5);
        state.counters["sched_rr"] = benchmark::Counter(real_time ? 1 : 0);
        std::vector<double> deviations;
        for (const auto& [ssrc, times] : arrivals)
            for (size_t k = 1; k < times.size(); ++k)
                deviations.push_back(std::fabs(static_cast<double>(times[k] - times[k - 1]) / 1e6 - 20.0));
        std::sort(deviations.begin(), deviations.end());

        double p99 = deviations.empty() ? 0 : deviations[deviations.size() * 99 / 100];
        state.counters["p99_dev_ms"] = benchmark::Counter(p99);
        state.counters["packets"] = benchmark::Counter(static_cast<double>(deviations.size() + arrivals.size()));
        run.release();
        srv_run_mutex.unlock("bm_rtp_send_spacing", 6);
    }
}

}  // namespace

BENCHMARK(bm_rtp_relay)
    ->ArgNames({"lock", "calls", "transcode"})
    ->Args({1, 100, 0})
    ->Args({1, 500, 0})
    ->Args({1, 100, 1})
    ->Args({1, 500, 1})
    ->Setup(bench::lock_setup)
    ->Teardown(bench::lock_teardown);
BENCHMARK(bm_rtp_idle_pass)->Apply(bench::live_lock);
BENCHMARK(bm_rtp_send_spacing)->Apply(bench::live_lock)->Iterations(1)->Unit(benchmark::kMillisecond);
