// The RTP loop on a thread of its own while another thread works the call
// ports as the server timer thread does: a far end streams RTP into one of
// two connected ports, the loop receives, forwards and sends on its clock,
// and meanwhile the other thread changes the links, listeners and play
// lists under srv_run_mutex and arms RTP timers, which the loop must pick
// up (its wait is bounded, and a new first timer wakes it).  Every timer
// fires once, media flows both before and after, and the ThreadSanitizer
// build finds no race.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "channel/rtp_thread.h"
#include "core/clock.h"
#include "core/named_mutex.h"
#include "core/timer.h"
#include "media/call_port/call_port_table.h"
#include "media/codec_registry.h"
#include "media/rtp_loop_media.h"
#include "media/rtp_sending.h"

namespace {

std::atomic<int> rtp_threads_fired{0};
void rtp_threads_timer() { rtp_threads_fired.fetch_add(1); }

str rtp_threads_packet(uint32_t seq) {
    str p;
    p += static_cast<char>(0x80);
    p += static_cast<char>(0);
    p += static_cast<char>(seq >> 8 & 0xFF);
    p += static_cast<char>(seq & 0xFF);
    uint32_t ts = seq * 160;
    for (int k = 3; k >= 0; --k) p += static_cast<char>(ts >> (8 * k) & 0xFF);
    p += str("THRD", 4);
    p += str(static_cast<unsigned char>(0xD5), 160);
    return p;
}

}  // namespace

TEST(rtp_threads, the_loop_and_the_server_thread_share_the_ports) {
    register_codecs();
    if (call_ports.empty()) create_call_ports();
    clockid_t saved_clock = scheduler_clock;
    scheduler_clock = CLOCK_MONOTONIC;
    udp_socket far, sink;
    ASSERT_TRUE(far.open(0, str("127.0.0.1")));
    ASSERT_TRUE(sink.open(0, str("127.0.0.1")));
    int32_t a = -1, b = -1, l = -1;
    auto port = [](const char* call_id, int32_t codec) {
        int32_t i = allocate_call_port(str(call_id), str("t"));
        call_port& p = call_ports[static_cast<size_t>(i)];
        p.prepare_dialog(str(call_id));
        p.port_range_begin = 48000;
        p.port_range_end = 48200;
        p.allocate_ports();
        p.srtp_tx_key.clear();
        p.call_state = 200;
        p.ptime = 20;
        p.codec = codec;
        add_payload_mapping(p.payload_maps, static_payload_type(codec), codec);
        return i;
    };
    a = port("threads-a", codec_pcmu);
    b = port("threads-b", codec_pcma);
    l = port("threads-l", codec_pcmu);
    call_port& pa = call_ports[static_cast<size_t>(a)];
    call_port& pb = call_ports[static_cast<size_t>(b)];
    pb.sdp_media_adr = ip_adr::from_bytes(str("\x7F\x00\x00\x01", 4), sink.local_port());
    pb.update_rtp_dest();
    pa.set_rtp_dest({b});
    pb.set_rtp_dest({a});
    start_sending(pb);
    ip_adr to_a = ip_adr::from_bytes(str("\x7F\x00\x00\x01", 4), pa.rtp_socket.local_port());

    rtp_loop_services& services = rtp_loop_services_to_install();
    rtp_loop_services saved_services = services;
    services.prepare = nullptr;
    services.serve = serve_media_sockets;

    locking_disabled = false;
    std::atomic<bool> stop{false};
    std::thread loop([&] {
        rtp_loop_state state;
        srv_run_mutex.lock("rtp_threads_loop", 1);
        while (!stop.load()) rtp_loop_pass(state);
        srv_run_mutex.unlock("rtp_threads_loop", 2);
    });

    constexpr int rounds = 400;
    std::vector<timeout> timers(rounds);
    far.set_destination(to_a);
    for (int k = 0; k < rounds; ++k) {
        far.send(rtp_threads_packet(static_cast<uint32_t>(k)));
        srv_run_mutex.lock("rtp_threads_server", 1);
        if (k % 2 == 0)
            pb.add_listener(l);
        else
            pb.remove_listener(l);
        if (k % 50 == 0) pa.set_play_file(k % 100 == 0 ? str("space5") : str(), false);
        timers[static_cast<size_t>(k)].callback(rtp_thread_queue, static_cast<int64_t>(ms_to_ns(1)),
                                                callback_argument(rtp_threads_timer));
        srv_run_mutex.unlock("rtp_threads_server", 2);
    }
    // Bounded wait for the last timers: each pass waits 300 ms at most.
    uint64_t give_up = clock_ns() + s_to_ns(10);
    while (rtp_threads_fired.load() < rounds && clock_ns() < give_up) std::this_thread::yield();
    // Then the send clock gets its turn (the loop runs one timer per pass,
    // so the flood of test timers came first) and the connected port sends.
    for (bool sent = false; !sent && clock_ns() < give_up;) {
        far.send(rtp_threads_packet(static_cast<uint32_t>(rounds)));
        srv_run_mutex.lock("rtp_threads_server", 7);
        sent = pb.tx_packets > 0;
        srv_run_mutex.unlock("rtp_threads_server", 8);
        std::this_thread::yield();
    }
    stop.store(true);
    // A timer wakes the loop if it sleeps on its event.
    srv_run_mutex.lock("rtp_threads_server", 3);
    timeout wake;
    wake.callback(rtp_thread_queue, 0, callback_argument(rtp_threads_timer));
    srv_run_mutex.unlock("rtp_threads_server", 4);
    loop.join();
    locking_disabled = true;

    EXPECT_GE(rtp_threads_fired.load(), rounds);
    srv_run_mutex.lock("rtp_threads_server", 5);
    EXPECT_GT(pa.rx_packets, 0u);
    EXPECT_GT(pb.tx_packets, 0u);
    services = saved_services;
    for (int32_t i : {a, b, l}) erase_call_port(i);
    stop_rtp_clock();
    while (rtp_thread_queue.size() > 0) rtp_thread_queue.next();
    srv_run_mutex.unlock("rtp_threads_server", 6);
    scheduler_clock = saved_clock;
}
