// RTCP extended reports and voice-quality figures: the "rtcp-xr" attribute,
// the RLE chunk encoder (runs, bit vectors, null chunks) and the loss and
// duplicate blocks with their thinning under a size limit, receipt times,
// DLRR, the statistics summary, jitter and round trip, the burst/gap model
// with the VoIP metrics block, MOS estimates and the metric text lines,
// and bounded work when a peer jumps its sequence numbers far ahead.
#include <gtest/gtest.h>

#include <string>

#include "core/encoding.h"
#include "media/codec_registry.h"
#include "media/rtcp_packets.h"
#include "media/rtcp_xr.h"
#include "media/voice_quality.h"

namespace {

std::string hex(const str& s) { return std::string(hex_encode(s, false).view()); }
const str remote("\x55\x66\x77\x88", 4);
const str ours("\x11\x22\x33\x44", 4);

// A state with the given received sequence numbers noted in order (each
// 160 timestamp units and 160 arrival units after the one before).
rtcp_xr_state received(std::initializer_list<int> seqs, int interval_begin = -2) {
    rtcp_xr_state s;
    if (interval_begin != -2) {
        s.interval_begin = interval_begin;
        s.interval_begun = true;
    }
    for (int q : seqs) s.note_packet(q, static_cast<uint32_t>(q) * 160, static_cast<int>(static_cast<uint32_t>(q) * 160));
    return s;
}

rtcp_xr_state received_range(int from, int to, int interval_begin) {
    rtcp_xr_state s;
    s.interval_begin = interval_begin;
    s.interval_begun = true;
    for (int q = from; q <= to; ++q) s.note_packet(q, static_cast<uint32_t>(q) * 160, q * 160);
    return s;
}

// The chunks of an RLE block (after its 12-byte head) as hex.
std::string chunks_of(const str& block) { return hex(block.mid(12)); }

}  // namespace

TEST(rtcp_xr, sdp_attribute) {
    rtcp_xr_state s;
    s.parse_sdp(str("pkt-loss-rle stat-summary=loss,dup voip-metrics"));
    EXPECT_EQ(s.loss_rle_max, 65536);
    EXPECT_TRUE(s.stat_summary_on);
    EXPECT_TRUE(s.voip_metrics_on);
    EXPECT_TRUE(s.xr_enabled);
    s.parse_sdp(str("rcvr-rtt=all:10000"));
    EXPECT_FALSE(s.xr_enabled) << "rcvr-rtt alone enables nothing";
    EXPECT_FALSE(s.voip_metrics_on) << "each attribute clears the settings first";
    s.parse_sdp(str("PKT-DUP-RLE=400  pkt-rcpt-times=-5 pkt-loss-rle=99999999999"));
    EXPECT_EQ(s.dup_rle_max, 400);
    EXPECT_EQ(s.rcpt_times_max, 0) << "a negative limit negotiates nothing";
    EXPECT_EQ(s.loss_rle_max, 65536) << "limits stay within 65536";
}

// The chunk encoder's cases: a run of 10, a vector 1110 padded to 15 bits,
// a run, a full vector and a run again, the null chunk for an empty run.
TEST(rtcp_xr, rle_chunks) {
    rtcp_xr_state s = received_range(101, 110, 100);
    s.loss_rle_max = 65536;
    str block = s.loss_rle_block(remote);
    EXPECT_EQ(hex(block), "0100000355667788006500" "6f400a0000");
    EXPECT_EQ(block.length(), 16);

    rle_encoder e;
    for (int i = 0; i < 3; ++i) e.add(i, true);
    e.add(3, false);
    EXPECT_EQ(chunks_of(e.finish_block(1, 0, remote)), "f0000000");

    for (int i = 0; i < 20; ++i) e.add(i, true);
    e.add(20, false);
    for (int i = 21; i < 41; ++i) e.add(i, true);
    EXPECT_EQ(chunks_of(e.finish_block(1, 0, remote)), "4014bfff40060000");

    EXPECT_EQ(chunks_of(e.finish_block(1, 0, remote)), "00000000") << "no entry: a null chunk, padded";

    // Bulk entries give the same chunks as single ones, also past the
    // longest run.
    rle_encoder one, many;
    one.add(0, true);
    many.add(0, true);
    for (int i = 1; i <= 40000; ++i) one.add(i, false);
    many.add_many(1, false, 40000, 0, 65536);
    one.add(40001, true);
    many.add(40001, true);
    EXPECT_EQ(hex(one.finish_block(1, 0, remote)), hex(many.finish_block(1, 0, remote)));
}

// Duplicates, thinning under a tight limit, late packets, and a jump far
// ahead that still builds quickly.
TEST(rtcp_xr, loss_and_duplicate_blocks) {
    rtcp_xr_state s = received_range(1, 20, 0);
    s.dup_rle_max = 65536;
    EXPECT_EQ(chunks_of(s.dup_rle_block(remote)), "00140000") << "no duplicates: one run of zeros";
    s.note_packet(5, 800, 900);
    EXPECT_EQ(chunks_of(s.dup_rle_block(remote)), "84000005") << "a vector with the duplicate 5, then a run of 5";

    // Every other number received: at thinning 0 one vector per 15, at
    // thinning 1 a single run; a limit of 16 bytes takes the latter.
    rtcp_xr_state alternate;
    alternate.interval_begin = 0;
    alternate.interval_begun = true;
    for (int q = 2; q <= 200; q += 2) alternate.note_packet(q, 0, 0);
    alternate.loss_rle_max = 17;
    str block = alternate.loss_rle_block(remote);
    ASSERT_EQ(block.length(), 16);
    EXPECT_EQ(block.at(1), 1) << "thinning 1";
    EXPECT_EQ(chunks_of(block), "40640000") << "a run of 100";
    alternate.loss_rle_max = 10;
    EXPECT_TRUE(alternate.loss_rle_block(remote).empty()) << "nothing fits: left out";

    rtcp_xr_state late = received({95, 101, 102}, 100);
    late.loss_rle_max = 65536;
    str l = late.loss_rle_block(remote);
    EXPECT_EQ(rtcp_field(l, 8, 2), 95u) << "a late packet below the interval start begins the block";
    EXPECT_EQ(rtcp_field(l, 10, 2), 103u);

    rtcp_xr_state jump = received({1, 1 << 30}, 0);
    jump.loss_rle_max = 65536;
    jump.dup_rle_max = 65536;
    str thinned = jump.loss_rle_block(remote);
    ASSERT_FALSE(thinned.empty());
    EXPECT_EQ(thinned.at(1), 2) << "2^30 entries fit under 64 KiB only from thinning 2 on";
    jump.build_voip_metrics(remote, codec_pcmu, 20);
    EXPECT_EQ(jump.total_packets, (int64_t{1} << 30));
    EXPECT_EQ(jump.lost_packets, (int64_t{1} << 30) - 2 - 15) << "the 15 losses nearest the end are judged later";

    // The gap handled in bulk leaves the model as feeding it loss by loss.
    rtcp_xr_state bulk = received({1, 2, 503}, 0), single = received({1, 2}, 0);
    bulk.build_voip_metrics(remote, codec_pcmu, 20);
    single.build_voip_metrics(remote, codec_pcmu, 20);
    for (int i = 0; i < 500; ++i) single.feed_lost();
    single.feed_received(503 * 160);
    EXPECT_EQ(bulk.total_packets, single.total_packets);
    EXPECT_EQ(bulk.lost_packets, single.lost_packets);
    EXPECT_EQ(bulk.burst_lost, single.burst_lost);
    EXPECT_EQ(bulk.burst_packets, single.burst_packets);
    EXPECT_EQ(bulk.gap_packets, single.gap_packets);
    EXPECT_EQ(bulk.history, single.history);
    EXPECT_EQ(bulk.in_burst, single.in_burst);
    EXPECT_EQ(bulk.period_start, single.period_start);

    // Sequence numbers at the ends of the 32-bit range build without
    // overflow.
    rtcp_xr_state edges = received({INT32_MIN, INT32_MIN + 1, INT32_MAX - 1, INT32_MAX});
    edges.parse_sdp(str("pkt-loss-rle pkt-dup-rle pkt-rcpt-times stat-summary voip-metrics"));
    edges.build_voip_metrics(remote, codec_pcmu, 20);
    edges.build_stat_summary(remote);
    EXPECT_FALSE(edges.build_xr(remote, ours, 0).empty());
    EXPECT_EQ(jump.loss_rate, 255);
}

// Statistics summary: keys 10, 11, 14 after an interval ending at 9 give
// begin 10, end 15, lost 2; duplicates counted; jitter figures in ms.
TEST(rtcp_xr, statistics_summary_and_jitter) {
    rtcp_xr_state s = received({10, 11, 14, 14}, 9);
    s.build_stat_summary(remote);
    str b = s.stat_summary_block;
    ASSERT_EQ(b.length(), 40);
    EXPECT_EQ(hex(b.left(8)), "06e0000955667788");
    EXPECT_EQ(rtcp_field(b, 8, 2), 10u);
    EXPECT_EQ(rtcp_field(b, 10, 2), 15u);
    EXPECT_EQ(rtcp_field(b, 12, 4), 2u);
    EXPECT_EQ(rtcp_field(b, 16, 4), 1u);

    rtcp_xr_state first = received({40000, 40001});
    first.build_stat_summary(remote);
    EXPECT_EQ(rtcp_field(first.stat_summary_block, 12, 4), 0u) << "nothing is lost before the first interval";

    // Equal spacing keeps the jitter at 0; one packet 80 units late adds 5.
    rtcp_xr_state j;
    for (int i = 0; i < 10; ++i) j.add_transit(static_cast<uint32_t>(i) * 160, i * 160);
    EXPECT_EQ(j.jitter, 0);
    j.add_transit(1600, 1600 + 80);
    EXPECT_EQ(j.jitter, 5);
    EXPECT_EQ(j.jitter_ms(), 1);
    EXPECT_EQ(j.max_transit, 80);
    EXPECT_EQ(j.min_transit, 0);
    j.build_stat_summary(remote);
    EXPECT_EQ(rtcp_field(j.stat_summary_block, 24, 4), 10u) << "max jitter (80 + 4) / 8";
    EXPECT_EQ(rtcp_field(j.stat_summary_block, 28, 4), 1u) << "mean round(80 / 10) = 8 -> 1 ms";
}

// Round trips: the running average, samples out of range dropped, DLRR
// sub-blocks about our SSRC, the DLRR block answering an RRTR.
TEST(rtcp_xr, round_trip) {
    rtcp_xr_state s;
    s.add_rtt(1000);
    EXPECT_EQ(s.rtt_avg, 1000);
    s.add_rtt(3000);
    EXPECT_EQ(s.rtt_avg, 2000);
    s.add_rtt(-1);
    s.add_rtt(0xA0000);
    EXPECT_EQ(s.rtt_samples, 2);

    uint64_t now_ms = 1700000000000ull;
    uint32_t middle = rtcp_ntp_of(now_ms).middle();
    str dlrr("\x05\x00\x00\x06", 4);
    auto sub = [&](const str& ssrc, uint32_t lrr, uint32_t delay) {
        dlrr += ssrc;
        for (uint32_t v : {lrr, delay})
            for (int i = 0; i < 4; ++i) dlrr += static_cast<char>(v >> (24 - 8 * i));
    };
    sub(remote, middle - 5000, 0);
    sub(ours, middle - 7000, 1000);
    rtcp_xr_state r;
    r.process_dlrr(dlrr, ours, now_ms);
    EXPECT_EQ(r.rtt_avg, 6000);
    EXPECT_EQ(r.rtt_samples, 1);

    str rrtr("\x04\x00\x00\x02\x00\x00\xAA\xBB\xCC\xDD\x00\x00", 12);
    r.note_rrtr(rrtr, 1000000000);
    EXPECT_EQ(hex(r.dlrr_block(remote, 1000000000 + 40000000000ull)), "0500000355667788aabbccdd00280000");
}

// The XR packet: nothing without noted packets; blocks in order; the
// interval moves on and the DLRR answer is given once.
TEST(rtcp_xr, xr_packet) {
    rtcp_xr_state s;
    s.parse_sdp(str("pkt-loss-rle pkt-dup-rle pkt-rcpt-times stat-summary voip-metrics"));
    EXPECT_TRUE(s.build_xr(remote, ours, 0).empty());
    for (int q = 1000; q < 1010; ++q) s.note_packet(q, static_cast<uint32_t>(q) * 160, q * 160);
    s.note_rrtr(str("\x04\x00\x00\x02\x00\x00\xAA\xBB\xCC\xDD\x00\x00", 12), 0);
    s.build_voip_metrics(remote, codec_pcmu, 20);
    s.build_stat_summary(remote);
    str xr = s.build_xr(remote, ours, 20000000);
    std::string types;
    rtcp_xr_walk(xr, [&](int type, const str& b) { types += std::to_string(type) + ":" + std::to_string(b.length()) + " "; });
    EXPECT_EQ(types, "1:16 2:16 3:52 5:16 6:40 7:36 ");
    EXPECT_EQ(rtcp_field(xr, 2, 2), static_cast<uint32_t>(xr.length() / 4 - 1));
    EXPECT_EQ(xr.substr(4, 4), ours);
    EXPECT_TRUE(s.packets.empty());
    EXPECT_EQ(s.interval_begin, 1009);
    EXPECT_TRUE(s.rrtr_lsr.empty());
    s.note_packet(1010, 0, 0);
    types.clear();
    rtcp_xr_walk(s.build_xr(remote, ours, 0), [&](int type, const str&) { types += std::to_string(type) + " "; });
    EXPECT_EQ(types, "1 2 3 6 7 ") << "no second DLRR";
}

// The burst/gap model and the VoIP metrics block; MOS estimates; the text.
TEST(rtcp_xr, voip_metrics) {
    rtcp_xr_state none;
    none.note_packet(1, 0, 0);
    none.build_voip_metrics(str(), codec_pcmu, 20);
    EXPECT_TRUE(none.voip_metrics_block.empty()) << "no remote SSRC, no block";

    rtcp_xr_state clean = received_range(1, 100, 0);
    clean.build_voip_metrics(remote, codec_pcmu, 20);
    str b = clean.voip_metrics_block;
    ASSERT_EQ(b.length(), 36);
    EXPECT_EQ(hex(b.left(8)), "0700000855667788");
    EXPECT_EQ(b.at(8), 0) << "no loss";
    EXPECT_EQ(b.at(26), 42) << "MOS-LQ of PCMU";
    EXPECT_EQ(b.at(27), 42) << "MOS-CQ";
    EXPECT_EQ(rtcp_field(b, 14, 2), 1980u) << "one gap over the whole 99 × 20 ms";

    // A burst: 5 of 10 lost in the middle of 100.
    rtcp_xr_state lossy;
    lossy.interval_begin = 0;
    lossy.interval_begun = true;
    for (int q = 1; q <= 100; ++q)
        if (q < 50 || q >= 55) lossy.note_packet(q, static_cast<uint32_t>(q) * 160, q * 160);
    lossy.build_voip_metrics(remote, codec_g729, 20);
    EXPECT_EQ(lossy.lost_packets, 5);
    EXPECT_EQ(lossy.total_packets, 100);
    EXPECT_EQ(lossy.loss_rate, (5 * 256 + 50) / 100);
    EXPECT_EQ(lossy.bursts, 1);
    EXPECT_GT(lossy.burst_density, lossy.gap_density);
    EXPECT_EQ(lossy.voip_metrics_block.at(26), 35) << "MOS-LQ of G.729";

    EXPECT_EQ(estimate_mos_cq(codec_pcmu, 20, 0, 0, 0, 0), 42);
    EXPECT_EQ(estimate_mos_cq(codec_pcmu, 20, 0, 400, 0, 0), 10);
    EXPECT_EQ(estimate_mos_cq(-7, 20, 0, 0, 0, 0), 127);
    EXPECT_EQ(estimate_mos_cq(codec_opus, 20, 0, 0, 100, 30), 10) << "more than a quarter lost";
    EXPECT_EQ(codec_mos_lq(codec_opus), 50);
    EXPECT_EQ(codec_mos_lq(codec_te8000), 127);
    EXPECT_EQ(std::string(percent_text(255).view()), "100.0");
    EXPECT_EQ(std::string(percent_text(1).view()), "0.4");

    std::string text(voip_metrics_text(b, 3).view());
    EXPECT_EQ(text,
              "PacketLoss:NLR=0.0 JDR=0.0\r\n"
              "BurstGapLoss:BLD=0.0 BD=0 GLD=0.0 GD=" +
                  std::to_string(rtcp_field(b, 14, 2)) +
                  " GMIN=16\r\n"
                  "Delay:RTD=0 ESD=0 IAJ=3\r\n"
                  "QualityEst:MOSLQ=4.2 MOSCQ=4.2\r\n");
    str remote_block = b;
    remote_block.set_at(26, 127);
    remote_block.set_at(22, 10);
    remote_block.set_at(28, 0x25);
    std::string remote_text(voip_metrics_text(remote_block, 0).view());
    EXPECT_EQ(remote_text.find("QualityEst"), std::string::npos) << "MOS-LQ 127: no estimate line";
    EXPECT_NE(remote_text.find("Signal:RERL=10\r\n"), std::string::npos);
    EXPECT_NE(remote_text.find("JitterBuffer:JBA=2 JBR=5 JBN=0 JBM=0 JBX=0\r\n"), std::string::npos);
    EXPECT_TRUE(voip_metrics_text(str(), 0).empty());
    EXPECT_FALSE(voip_metrics_text(str("\x07\x00", 2), 0).empty()) << "a short block reads as zeros";
}
