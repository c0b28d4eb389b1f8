// RTCP packets of a call port and the capture file records they travel in:
// the packet sizes and fields the port sends (SR of 52 bytes, SDES with
// CNAME and TOOL, BYE with and without padding), the report block's loss,
// LSR and DLSR, NTP time, the walk over received compound packets
// (truncated ones included), and capture records checked by tshark and
// capinfos, which must decode every frame (XR blocks included) without a
// malformed packet.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "core/encoding.h"
#include "media/pcap_records.h"
#include "media/codec_registry.h"
#include "media/rtcp_packets.h"
#include "media/rtcp_xr.h"
#include "tests/run_command.h"

namespace {

std::string hex(const str& s) { return std::string(hex_encode(s, false).view()); }
const str our_ssrc("\x11\x22\x33\x44", 4);
const str their_ssrc("\x55\x66\x77\x88", 4);

rtcp_sr_fields report_fields() {
    rtcp_sr_fields f;
    f.ssrc = our_ssrc;
    f.now_ms = 1700000000123ull;
    f.tx_timestamp = 16000;
    f.tx_packets = 100;
    f.tx_octets = 16000;
    f.remote_ssrc = their_ssrc;
    f.rx_packets = 300;
    f.missing_frames = 100;
    f.rx_ext_seq = 0x10005;
    f.jitter_ms = 3;
    return f;
}

str compound_report() {
    return get_rtcp_packet(rtcp_sender_report(report_fields())) +
           get_rtcp_packet(rtcp_sdes(our_ssrc, str("port3@192.0.2.1"), str("calvorn")));
}

// SR, SDES and an XR packet with every block type the port sends, after
// 30 packets with two lost and one duplicate.
str compound_with_xr() {
    rtcp_xr_state q;
    q.parse_sdp(str("pkt-loss-rle pkt-dup-rle pkt-rcpt-times stat-summary voip-metrics"));
    for (int seq = 0x10000; seq < 0x10000 + 30; ++seq)
        if (seq % 11 != 0) q.note_packet(seq, static_cast<uint32_t>(seq) * 160, seq * 160);
    q.note_packet(0x10002, 0, 0);
    q.note_rrtr(str("\x04\x00\x00\x02\x00\x00\xAA\xBB\xCC\xDD\x00\x00", 12), 0);
    q.build_voip_metrics(their_ssrc, codec_pcmu, 20);
    q.build_stat_summary(their_ssrc);
    return compound_report() + get_rtcp_packet(q.build_xr(their_ssrc, our_ssrc, 1000000000));
}

ip_adr adr(const char* bytes, int n, int port) { return ip_adr::from_bytes(str(bytes, n), port); }

}  // namespace

// NTP time: seconds since 1900, fraction from the milliseconds.
TEST(rtcp_packets, ntp_time) {
    rtcp_ntp_time t = rtcp_ntp_of(1000500);
    EXPECT_EQ(t.seconds, 1000u + 2208988800u);
    EXPECT_EQ(t.fraction, 500u * 4294967u);
    EXPECT_EQ(t.middle(), (t.seconds << 16) | (t.fraction >> 16));
}

// The SR with its report block: 52 bytes, length field 12, no padding;
// fraction lost over the whole call, capped at 255; LSR and DLSR zero
// before the first SR, and 40 s after it DLSR 2621440.
TEST(rtcp_packets, sender_report) {
    rtcp_sr_fields f = report_fields();
    str sr = get_rtcp_packet(rtcp_sender_report(f));
    ASSERT_EQ(sr.length(), 52);
    EXPECT_EQ(sr.at(0), 0x81);
    EXPECT_EQ(sr.at(1), 200);
    EXPECT_EQ(rtcp_field(sr, 2, 2), 12u);
    EXPECT_EQ(sr.substr(4, 4), our_ssrc);
    rtcp_sr_view v = rtcp_read_sr(sr);
    EXPECT_EQ(v.ntp_seconds, rtcp_ntp_of(f.now_ms).seconds);
    EXPECT_EQ(v.rtp_timestamp, 16000u);
    EXPECT_EQ(v.packets, 100u);
    EXPECT_EQ(sr.substr(28, 4), their_ssrc);
    EXPECT_EQ(sr.at(32), 64) << "100 missing of 400";
    EXPECT_EQ(rtcp_field(sr, 33, 3), 100u);
    EXPECT_EQ(rtcp_field(sr, 36, 4), 0x10005u);
    EXPECT_EQ(rtcp_field(sr, 40, 4), 3u);
    EXPECT_EQ(rtcp_field(sr, 44, 8), 0u) << "no SR yet: LSR and DLSR zero";

    f.last_sr = str("\x01\x02\x03\x04", 4);
    f.last_sr_time = f.now_ms - 40000;
    sr = rtcp_sender_report(f);
    EXPECT_EQ(rtcp_field(sr, 44, 4), 0x01020304u);
    EXPECT_EQ(rtcp_field(sr, 48, 4), 2621440u);

    struct loss {
        uint32_t received, missing;
        uint8_t fraction;
    };
    for (loss c : {loss{0, 0, 0}, loss{300, 100, 64}, loss{0, 100, 255}, loss{0xFFFFFFFF, 0xFFFFFFFF, 128}})
        EXPECT_EQ(rtcp_fraction_lost(c.received, c.missing), c.fraction) << c.received << " " << c.missing;
}

// SDES and BYE sizes; get_rtcp_packet pads with the P bit only when needed.
TEST(rtcp_packets, sdes_bye_and_padding) {
    str sdes = get_rtcp_packet(rtcp_sdes(our_ssrc, str("abc"), str("calvorn")));
    // 8 + 2 + 3 + 2 + 7 + 1 = 23, padded with zero bytes to 24.
    EXPECT_EQ(hex(sdes), "81ca0005112233440103616263060763616c766f726e0000");
    str bye = get_rtcp_packet(rtcp_bye(our_ssrc, str("Call Disconnected")));
    EXPECT_EQ(bye.length(), 28);
    EXPECT_EQ(rtcp_field(bye, 2, 2), 6u);
    EXPECT_EQ(bye.substr(26, 2), str(static_cast<unsigned char>(0), 2));
    bye = get_rtcp_packet(rtcp_bye(our_ssrc, str("Disconnect Call")));
    EXPECT_EQ(bye.length(), 24);
    EXPECT_EQ(rtcp_field(bye, 2, 2), 5u);
    EXPECT_EQ(bye.at(0), 0x81) << "no padding bit";

    EXPECT_TRUE(get_rtcp_packet(str()).empty());
    str odd = get_rtcp_packet(str("\x80\xCC\x00\x00\x01\x02\x03\x04\x05", 9));
    EXPECT_EQ(hex(odd), "a0cc00020102030405000003") << "P bit, two zero bytes and the count 3";
}

// The compound walk: an RR before the SR is walked past; a length field
// beyond the datagram is clipped; report blocks and XR blocks likewise.
TEST(rtcp_packets, compound_walk) {
    str rr("\x81\xC9\x00\x07", 4);
    rr += their_ssrc + str(static_cast<unsigned char>(0), 24);
    str compound = rr + compound_report();
    std::string types;
    rtcp_walk(compound, [&](int type, const str& p) { types += std::to_string(type) + ":" + std::to_string(p.length()) + " "; });
    EXPECT_EQ(types, "201:32 200:52 202:36 ");

    types.clear();
    str cut = compound_report().left(60);
    cut += str("\x81\xCB\x00", 3);
    rtcp_walk(cut, [&](int type, const str& p) { types += std::to_string(type) + ":" + std::to_string(p.length()) + " "; });
    EXPECT_EQ(types, "200:52 202:11 ") << "the SDES clipped at the end of the datagram";

    int blocks = 0;
    str sr = compound.substr(32, 52) + str(static_cast<unsigned char>(7), 30);
    rtcp_sr_blocks(sr, [&](const str& b) {
        ++blocks;
        EXPECT_LE(b.length(), 24);
    });
    EXPECT_EQ(blocks, 3) << "24, 24 and a clipped 6-byte block";
    EXPECT_EQ(rtcp_field(str("\x01\x02", 2), 0, 4), 0x0102u) << "missing bytes make a shorter value";

    str xr("\x80\xCF\x00\x06", 4);
    xr += their_ssrc;
    xr += str("\x04\x00\x00\x02", 4) + str(static_cast<unsigned char>(1), 8);  // RRTR, 12 bytes
    xr += str("\x07\x00\x00\x08", 4);                                          // VoIP metrics, cut short
    std::string seen;
    rtcp_xr_walk(xr, [&](int type, const str& b) { seen += std::to_string(type) + ":" + std::to_string(b.length()) + " "; });
    EXPECT_EQ(seen, "4:12 7:4 ");

    EXPECT_EQ(rtcp_round_trip(1000, rtcp_ntp_of(1000).middle() - 65536, 0), 65536);
}

// Capture records: the sizes of a 172-byte RTP packet over IPv4 and IPv6,
// no record without an address, and tshark and capinfos read a file of
// RTP, the compound report and a BYE over both families without error.
TEST(rtcp_packets, capture_records_read_by_tshark) {
    ip_adr v4_local = adr("\xC0\x00\x02\x01", 4, 5004), v4_remote = adr("\xC0\x00\x02\x02", 4, 6004);
    ip_adr v6_local = adr("\x20\x01\x0d\xb8\0\0\0\0\0\0\0\0\0\0\0\x01", 16, 5005);
    ip_adr v6_remote = adr("\x20\x01\x0d\xb8\0\0\0\0\0\0\0\0\0\0\0\x02", 16, 6005);
    str rtp("\x80\x00\x00\x01\x00\x00\x00\xA0\x11\x22\x33\x44", 12);
    rtp += str(static_cast<unsigned char>(0xFF), 160);
    str v4 = pcap_record(1700000000000001ull, v4_local, v4_remote, rtp);
    ASSERT_EQ(v4.length(), 16 + 214);
    EXPECT_EQ(rtcp_field(v4, 16 + 14 + 2, 2), 200u) << "IPv4 total length";
    EXPECT_EQ(rtcp_field(v4, 16 + 14 + 20 + 4, 2), 180u) << "UDP length";
    str v6 = pcap_record(1700000000000002ull, v6_local, v6_remote, rtp);
    ASSERT_EQ(v6.length(), 16 + 234);
    EXPECT_EQ(rtcp_field(v6, 16 + 14 + 4, 2), 180u) << "IPv6 payload length";
    EXPECT_TRUE(pcap_record(1, ip_adr(), v4_remote, rtp).empty());
    EXPECT_TRUE(pcap_record(1, v4_local, v4_remote, str(static_cast<unsigned char>(0), 65508)).empty());
    EXPECT_EQ(pcap_record(1, v4_local, v4_remote, str(static_cast<unsigned char>(0), 65507)).length(), 16 + 65549);

    str file = pcap_file_header() + v4 + v6;
    file += pcap_record(1700000000000003ull, adr("\xC0\x00\x02\x01", 4, 5005), adr("\xC0\x00\x02\x02", 4, 6005),
                        compound_report());
    file += pcap_record(1700000000000004ull, v6_local, v6_remote, compound_with_xr());
    file += pcap_record(1700000000000005ull, adr("\xC0\x00\x02\x01", 4, 5005), adr("\xC0\x00\x02\x02", 4, 6005),
                        get_rtcp_packet(rtcp_bye(our_ssrc, str("Call Disconnected"))));
    FILE* out = fopen("media.pcap", "wb");
    ASSERT_NE(out, nullptr);
    fwrite(file.c_str(), 1, static_cast<size_t>(file.length()), out);
    fclose(out);

    int status = 0;
    std::string info = run_command("capinfos -c media.pcap 2>&1 </dev/null", &status);
    ASSERT_EQ(status, 0) << info;
    EXPECT_NE(info.find("Number of packets:   5"), std::string::npos) << info;
    std::string text = run_command(
        "HOME=. tshark -n -r media.pcap -V -d udp.port==5004,rtp -d udp.port==5005,rtcp "
        "-o ip.check_checksum:TRUE -o udp.check_checksum:TRUE 2>&1 </dev/null",
        &status);
    ASSERT_EQ(status, 0) << text;
    EXPECT_EQ(text.find("Malformed"), std::string::npos) << text;
    EXPECT_EQ(text.find("[Expert Info (Error"), std::string::npos) << text;
    EXPECT_EQ(text.find("Status: Bad"), std::string::npos) << text;
    EXPECT_EQ(text.find("status: Bad"), std::string::npos) << text;
    EXPECT_NE(text.find("Real-Time Transport Protocol"), std::string::npos) << text;
    EXPECT_NE(text.find("Packet type: Sender Report (200)"), std::string::npos) << text;
    EXPECT_NE(text.find("Type: CNAME (user and domain) (1)"), std::string::npos) << text;
    EXPECT_NE(text.find("Type: TOOL (name/version of source app) (6)"), std::string::npos) << text;
    EXPECT_NE(text.find("Packet type: Goodbye (203)"), std::string::npos) << text;
    for (const char* block : {"Loss Run Length Encoding Report Block", "Duplicate Run Length Encoding Report Block",
                              "Packet Receipt Times Report Block", "DLRR Report Block",
                              "Statistics Summary Report Block", "VoIP Metrics Report Block"})
        EXPECT_NE(text.find(block), std::string::npos) << block << "\n" << text;
}
