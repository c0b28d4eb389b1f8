// The fixture of the RTP media tests: answered call ports on loopback
// sockets with far ends the test reads, driven on the hand clock; RTP
// packets as a far end builds and hears them.  Included by the test files
// of one executable: everything lives in an anonymous namespace.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "codec_test_support.h"
#include "core/named_mutex.h"
#include "media/call_port/call_port_table.h"
#include "media/codec_registry.h"
#include "media/media_ports.h"
#include "media/rtp_header.h"
#include "media/rtp_sending.h"
#include "tests/hand_clock.h"

namespace {

// One received RTP packet as the far end sees it.
struct heard_packet {
    int marker = 0;
    int payload_type = 0;
    uint32_t seq = 0;
    uint32_t timestamp = 0;
    str ssrc;
    str payload;
    str raw;  // the datagram as received
};

[[maybe_unused]] std::vector<heard_packet> hear(udp_socket& far) {
    std::vector<heard_packet> out;
    str data;
    ip_adr from;
    while (far.receive(data, from)) {
        if (data.length() < 12) continue;
        heard_packet h;
        h.marker = data.at(1) & 0x80;
        h.payload_type = data.at(1) & 0x7F;
        h.seq = rtp_u16(data, 2);
        h.timestamp = rtp_u32(data, 4);
        h.ssrc = data.substr(8, 4);
        h.payload = data.mid(12);
        h.raw = data;
        out.push_back(h);
    }
    return out;
}

[[maybe_unused]] str rtp_packet(int marker, int payload_type, uint32_t seq, uint32_t timestamp, const str& ssrc, const str& payload) {
    str p;
    p += static_cast<char>(0x80);
    p += static_cast<char>((marker ? 0x80 : 0) | payload_type);
    p += static_cast<char>(seq >> 8 & 0xFF);
    p += static_cast<char>(seq & 0xFF);
    for (int k = 3; k >= 0; --k) p += static_cast<char>(timestamp >> (8 * k) & 0xFF);
    p += ssrc;
    p += payload;
    return p;
}

[[maybe_unused]] std::vector<int16_t> sine(int n, double hz, double amplitude) {
    std::vector<int16_t> v(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) v[static_cast<size_t>(i)] = static_cast<int16_t>(amplitude * std::sin(2 * M_PI * hz * i / 8000));
    return v;
}

struct rtp_media : ::testing::Test {
    udp_socket far_a, far_b;  // the far ends of ports a and b
    static void SetUpTestSuite() {
        register_codecs();
        if (call_ports.empty()) create_call_ports();
    }
    void SetUp() override {
        use_hand_clock();
        srv_run_mutex.lock("rtp_media_test", 1);
        for (int32_t i = 0; i < call_port_count; ++i)
            if (!call_ports[static_cast<size_t>(i)].is_free()) erase_call_port(i);
        call_port_map.clear();
        stop_rtp_clock();
        while (rtp_thread_queue.size() > 0) rtp_thread_queue.next();
        take_reports();
        ASSERT_TRUE(far_a.open(0, str("127.0.0.1")));
        ASSERT_TRUE(far_b.open(0, str("127.0.0.1")));
    }
    void TearDown() override {
        for (int32_t i = 0; i < call_port_count; ++i)
            if (!call_ports[static_cast<size_t>(i)].is_free()) erase_call_port(i);
        call_port_map.clear();
        stop_rtp_clock();
        while (rtp_thread_queue.size() > 0) rtp_thread_queue.next();
        srv_run_mutex.unlock("rtp_media_test", 1);
    }
    // An answered port that sends `codec` every `ptime` ms to `far`.
    call_port& media_port(const char* call_id, int32_t codec, int32_t ptime, udp_socket& far) {
        int32_t i = allocate_call_port(str(call_id), str("tag"));
        call_port& p = call_ports[static_cast<size_t>(i)];
        p.prepare_dialog(str(call_id));
        p.port_range_begin = 43000;
        p.port_range_end = 44000;
        p.allocate_ports();
        p.symmetric_rtp = true;
        p.call_state = 200;
        p.srtp_tx_key.clear();  // plain RTP unless a test keys it
        p.ptime = ptime;
        add_payload_mapping(p.payload_maps, static_payload_type(codec), codec);
        add_payload_mapping(p.payload_maps, 101, codec_te8000);
        p.codec = codec;
        p.sdp_media_adr = ip_adr::from_bytes(parse_ip_address(str("127.0.0.1")), far.local_port());
        p.update_rtp_dest();
        return p;
    }
    // Moves the hand clock 10 ms at a time, running the RTP timers.
    static void run_ms(int ms) {
        for (int t = 0; t < ms; t += 10) {
            advance_clock_ms(10);
            run_due_timers(rtp_thread_queue);
        }
    }
    // The datagram of a far end as the port's RTP socket receives it.
    static void deliver(call_port& p, const str& datagram, const udp_socket& from) {
        p.on_rtp(datagram, ip_adr::from_bytes(parse_ip_address(str("127.0.0.1")), from.local_port()), clock_ns());
    }
};

}  // namespace
