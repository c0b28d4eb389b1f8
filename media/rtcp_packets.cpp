// RTCP packet building and reading (rtcp_packets.h).
#include "media/rtcp_packets.h"

namespace {

// Seconds from 1900 (NTP) to 1970, taken modulo 2^32.
constexpr uint32_t rtcp_ntp_offset_1970 = 2208988800u;

void rtcp_put32(str& out, uint32_t v) {
    out += static_cast<char>(v >> 24);
    out += static_cast<char>(v >> 16);
    out += static_cast<char>(v >> 8);
    out += static_cast<char>(v);
}

// Four bytes of a field that should hold 4 (shorter ones are padded with
// zero bytes so the packet keeps its layout).
void rtcp_put_ssrc(str& out, const str& ssrc) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>(ssrc.at(i));
}

void rtcp_pad_to_word(str& out) {
    while (out.length() % 4 != 0) out += '\0';
}

}  // namespace

rtcp_ntp_time rtcp_ntp_of(uint64_t wall_ms) {
    rtcp_ntp_time t;
    t.seconds = static_cast<uint32_t>(wall_ms / 1000) + rtcp_ntp_offset_1970;
    t.fraction = static_cast<uint32_t>(wall_ms % 1000) * 4294967u;
    return t;
}

str get_rtcp_packet(const str& body) {
    if (body.empty()) return body;
    str out = body;
    int size = out.length();
    int pad = size % 4 == 0 ? 0 : 4 - size % 4;
    for (int i = 1; i < pad; ++i) out += '\0';
    if (pad > 0) {
        out += static_cast<char>(pad);
        out.set_at(0, static_cast<uint8_t>(out.at(0) | 0x20));
    }
    int words = (size + 3) / 4 - 1;
    out.set_at(2, static_cast<uint8_t>(words >> 8));
    out.set_at(3, static_cast<uint8_t>(words));
    return out;
}

uint8_t rtcp_fraction_lost(uint32_t rx_packets, uint32_t missing_frames) {
    uint64_t all = static_cast<uint64_t>(rx_packets) + missing_frames;
    if (all == 0) return 0;
    uint64_t fraction = static_cast<uint64_t>(missing_frames) * 256 / all;
    return static_cast<uint8_t>(fraction > 255 ? 255 : fraction);
}

str rtcp_sender_report(const rtcp_sr_fields& f) {
    rtcp_ntp_time now = rtcp_ntp_of(f.now_ms);
    str out;
    out.reserve(52);
    out += static_cast<char>(0x81);
    out += static_cast<char>(200);
    out += '\0';
    out += '\0';
    rtcp_put_ssrc(out, f.ssrc);
    rtcp_put32(out, now.seconds);
    rtcp_put32(out, now.fraction);
    rtcp_put32(out, static_cast<uint32_t>(f.tx_timestamp));
    rtcp_put32(out, f.tx_packets);
    rtcp_put32(out, f.tx_octets);
    // The report block.
    rtcp_put_ssrc(out, f.remote_ssrc);
    out += static_cast<char>(rtcp_fraction_lost(f.rx_packets, f.missing_frames));
    out += static_cast<char>(f.missing_frames >> 16);
    out += static_cast<char>(f.missing_frames >> 8);
    out += static_cast<char>(f.missing_frames);
    rtcp_put32(out, static_cast<uint32_t>(f.rx_ext_seq));
    rtcp_put32(out, static_cast<uint32_t>(f.jitter_ms));
    if (f.last_sr.empty()) {
        rtcp_put32(out, 0);
        rtcp_put32(out, 0);
    } else {
        rtcp_put_ssrc(out, f.last_sr);
        // DLSR in 1/65536 s; a clock that went back counts as no delay.
        uint64_t delay_ms = f.now_ms > f.last_sr_time ? f.now_ms - f.last_sr_time : 0;
        rtcp_put32(out, static_cast<uint32_t>(delay_ms * 65536 / 1000));
    }
    return out;
}

str rtcp_sdes(const str& ssrc, const str& cname, const str& tool) {
    str out;
    out += static_cast<char>(0x81);
    out += static_cast<char>(202);
    out += '\0';
    out += '\0';
    rtcp_put_ssrc(out, ssrc);
    // SDES items hold at most 255 bytes (RFC 3550 section 6.5).
    str c = cname.left(255), t = tool.left(255);
    out += static_cast<char>(1);
    out += static_cast<char>(c.length());
    out += c;
    out += static_cast<char>(6);
    out += static_cast<char>(t.length());
    out += t;
    out += '\0';
    rtcp_pad_to_word(out);
    return out;
}

str rtcp_bye(const str& ssrc, const str& reason) {
    str out;
    out += static_cast<char>(0x81);
    out += static_cast<char>(203);
    out += '\0';
    out += '\0';
    rtcp_put_ssrc(out, ssrc);
    str r = reason.left(255);
    out += static_cast<char>(r.length());
    out += r;
    rtcp_pad_to_word(out);
    return out;
}

uint32_t rtcp_field(const str& packet, int at, int n) {
    uint32_t v = 0;
    for (int i = 0; i < n && at + i < packet.length(); ++i) v = v << 8 | static_cast<uint32_t>(packet.at(at + i));
    return v;
}

rtcp_sr_view rtcp_read_sr(const str& sr) {
    rtcp_sr_view v;
    v.ntp_seconds = rtcp_field(sr, 8, 4);
    v.ntp_fraction = rtcp_field(sr, 12, 4);
    v.rtp_timestamp = rtcp_field(sr, 16, 4);
    v.packets = rtcp_field(sr, 20, 4);
    v.octets = rtcp_field(sr, 24, 4);
    v.lsr_of_sender = sr.substr(10, 4);
    return v;
}

int32_t rtcp_round_trip(uint64_t now_ms, uint32_t lsr, uint32_t dlsr) {
    return static_cast<int32_t>(rtcp_ntp_of(now_ms).middle() - lsr - dlsr);
}
