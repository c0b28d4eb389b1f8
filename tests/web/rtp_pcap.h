// RTP packets in a libpcap capture that sipp's play_pcap_audio sends: the
// packets with their offsets, the RTP header, RFC 4733 key events, and the
// file.
#pragma once

#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "media/codecs/g711.h"

struct rtp_pcap_packet {
    uint32_t at_us;  // offset from the first packet
    std::string rtp;
};

inline void rtp_put16(std::string& s, uint32_t v) {
    s += static_cast<char>(v >> 8 & 0xFF);
    s += static_cast<char>(v & 0xFF);
}
inline void rtp_put32(std::string& s, uint32_t v) {
    rtp_put16(s, v >> 16);
    rtp_put16(s, v & 0xFFFF);
}

inline std::string rtp_packet(bool marker, int payload_type, uint16_t seq, uint32_t timestamp, const std::string& payload) {
    std::string p;
    p += static_cast<char>(0x80);
    p += static_cast<char>((marker ? 0x80 : 0) | payload_type);
    rtp_put16(p, seq);
    rtp_put32(p, timestamp);
    rtp_put32(p, 0x5EED4733);
    return p + payload;
}

// 20 ms packets: 24 of µ-law silence (480 ms, more than the 330 ms the
// port waits before it reports digits), then per digit four event packets
// of growing duration and three end packets with one sequence number and
// timestamp (RFC 4733 section 2.5.1.4), then 5 more of audio.  A code of
// -1 is no key but a second of audio (a caller listening to a prompt):
// silence, or with `tone_hz` a sine of that frequency (a caller speaking).
inline std::vector<rtp_pcap_packet> rtp_dtmf_events(const std::vector<int>& codes, int tone_hz = 0) {
    std::vector<rtp_pcap_packet> out;
    uint16_t seq = 1000;
    uint32_t ts = 16000;
    uint32_t at = 0;
    auto audio = [&](int count, int hz) {
        for (int i = 0; i < count; ++i, at += 20000, ts += 160) {
            std::string payload(160, '\xFF');
            for (uint32_t n = 0; hz != 0 && n < payload.size(); ++n)
                payload[n] = static_cast<char>(
                    linear_to_ulaw_code(static_cast<int16_t>(8000 * std::sin(2 * M_PI * hz * (ts + n) / 8000.0))));
            out.push_back({at, rtp_packet(false, 0, seq++, ts, payload)});
        }
    };
    audio(24, 0);
    for (int code : codes) {
        if (code < 0) {
            audio(50, tone_hz);
            continue;
        }
        uint32_t start = ts;
        for (int i = 1; i <= 4; ++i, at += 20000) {
            std::string ev{static_cast<char>(code), static_cast<char>(0x0A)};
            rtp_put16(ev, static_cast<uint32_t>(160 * i));
            out.push_back({at, rtp_packet(i == 1, 101, seq++, start, ev)});
        }
        std::string end{static_cast<char>(code), static_cast<char>(0x8A)};
        rtp_put16(end, 800);
        for (int i = 0; i < 3; ++i, at += 20000) out.push_back({at, rtp_packet(false, 101, seq, start, end)});
        ++seq;
        ts = start + 960;
        audio(5, 0);
    }
    return out;
}

// A libpcap file of Ethernet frames with IPv4/UDP from 127.0.0.1:6000 to
// 127.0.0.1:7000 (sipp puts in the addresses of the call).
inline void write_rtp_pcap(const char* name, const std::vector<rtp_pcap_packet>& packets) {
    auto le32 = [](std::string& s, uint32_t v) {
        for (int i = 0; i < 4; ++i) s += static_cast<char>(v >> (8 * i) & 0xFF);
    };
    auto le16 = [](std::string& s, uint32_t v) {
        s += static_cast<char>(v & 0xFF);
        s += static_cast<char>(v >> 8 & 0xFF);
    };
    std::string f;
    le32(f, 0xA1B2C3D4);
    le16(f, 2);
    le16(f, 4);
    le32(f, 0);
    le32(f, 0);
    le32(f, 65535);
    le32(f, 1);  // Ethernet
    for (const rtp_pcap_packet& p : packets) {
        std::string frame(12, '\0');
        rtp_put16(frame, 0x0800);
        std::string ip;
        ip += static_cast<char>(0x45);
        ip += '\0';
        rtp_put16(ip, static_cast<uint32_t>(20 + 8 + p.rtp.size()));
        rtp_put32(ip, 0x00004000);  // no fragments
        ip += static_cast<char>(64);
        ip += static_cast<char>(17);
        rtp_put16(ip, 0);
        rtp_put32(ip, 0x7F000001);
        rtp_put32(ip, 0x7F000001);
        uint32_t sum = 0;
        for (size_t i = 0; i < ip.size(); i += 2)
            sum += static_cast<uint32_t>(static_cast<uint8_t>(ip[i]) << 8 | static_cast<uint8_t>(ip[i + 1]));
        while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
        ip[10] = static_cast<char>(~sum >> 8 & 0xFF);
        ip[11] = static_cast<char>(~sum & 0xFF);
        std::string udp;
        rtp_put16(udp, 6000);
        rtp_put16(udp, 7000);
        rtp_put16(udp, static_cast<uint32_t>(8 + p.rtp.size()));
        rtp_put16(udp, 0);  // no checksum
        std::string packet = frame + ip + udp + p.rtp;
        le32(f, 1700000000 + p.at_us / 1000000);
        le32(f, p.at_us % 1000000);
        le32(f, static_cast<uint32_t>(packet.size()));
        le32(f, static_cast<uint32_t>(packet.size()));
        f += packet;
    }
    std::ofstream(name, std::ios::binary) << f;
}
