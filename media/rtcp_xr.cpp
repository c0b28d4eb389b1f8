// The receive statistics and the XR packet of a call port (rtcp_xr.h);
// the single report blocks are in rtcp_xr_blocks.cpp.
#include "media/rtcp_xr.h"

#include "core/split_join.h"
#include "media/rtcp_packets.h"
#include "media/voice_quality.h"

namespace {

// A received block size limit: the decimal value, 65536 when there is
// none, kept within 0 to 65536.
int rtcp_xr_limit_of(const str& value) {
    // An entry without a value gets the largest limit, so the limit doubles as the switch:
    // "pkt-loss-rle" alone turns its block on and "pkt-loss-rle=0" keeps it off.
    if (value.empty()) return 65536;
    int64_t v = value.to_int64();
    return static_cast<int>(v < 0 ? 0 : v > 65536 ? 65536 : v);
}

// Integer square root, rounded down, built one binary digit at a time from powers of 4. For 10,
// bit 4 leaves v at 6 and r at 4, then bit 1 leaves v at 1 and r at 3.
uint64_t rtcp_xr_isqrt(uint64_t v) {
    uint64_t r = 0;
    for (uint64_t bit = uint64_t{1} << 62; bit != 0; bit >>= 2) {
        if (v >= r + bit) {
            v -= r + bit;
            r = (r >> 1) + bit;
        } else {
            r >>= 1;
        }
    }
    return r;
}

// Rounds to the nearest whole number; b must not be 0, which build_stat_summary ensures by testing
// transit_count first.
uint64_t rtcp_xr_rounded_div(uint64_t a, uint64_t b) { return (a + b / 2) / b; }

void rtcp_xr_put16(str& out, int64_t v) {
    out += static_cast<char>(v >> 8);
    out += static_cast<char>(v);
}

void rtcp_xr_put32(str& out, int64_t v) {
    rtcp_xr_put16(out, v >> 16);
    rtcp_xr_put16(out, v);
}

// The SSRC of a block: the remote SSRC when it has 4 bytes, else zeros.
str rtcp_xr_block_ssrc(const str& ssrc) {
    return ssrc.length() == 4 ? ssrc : str(static_cast<unsigned char>(0), 4);
}

// Clamps at both ends: a negative value becomes 0.
int rtcp_xr_min(int64_t v, int64_t cap) { return static_cast<int>(v > cap ? cap : v < 0 ? 0 : v); }

// Lost packets that the model needs one by one: after 34 in a row its
// history and arrival times hold nothing else, and each further loss only
// adds to the counts of an open burst.
constexpr int64_t rtcp_xr_lost_one_by_one = 64;

}  // namespace

// This also clears what parse_sdp set, so the attribute has to be parsed again afterwards.
void rtcp_xr_state::reset() { *this = rtcp_xr_state{}; }

void rtcp_xr_state::parse_sdp(const str& value) {
    loss_rle_max = dup_rle_max = rcpt_times_max = 0;
    stat_summary_on = voip_metrics_on = false;
    for (const str& word : split(value, ' ')) {
        if (word.empty()) continue;
        int eq = word.find_char('=');
        str name = eq < 0 ? word : word.left(eq);
        str v = eq < 0 ? str() : word.mid(eq + 1);
        if (name.equals_nocase("pkt-loss-rle"))
            loss_rle_max = rtcp_xr_limit_of(v);
        else if (name.equals_nocase("pkt-dup-rle"))
            dup_rle_max = rtcp_xr_limit_of(v);
        else if (name.equals_nocase("pkt-rcpt-times"))
            rcpt_times_max = rtcp_xr_limit_of(v);
        else if (name.equals_nocase("stat-summary"))
            stat_summary_on = true;
        else if (name.equals_nocase("voip-metrics"))
            voip_metrics_on = true;
    }
    xr_enabled = voip_metrics_on || stat_summary_on || loss_rle_max > 0 || dup_rle_max > 0 || rcpt_times_max > 0;
}

void rtcp_xr_state::add_transit(uint32_t rtp_timestamp, int arrival) {
    if (transit_primed) {
        // Unsigned subtraction keeps the difference right when either clock wraps. Timestamps 160
        // apart that arrive 200 apart give d = -40 and a = 40.
        int32_t d = static_cast<int32_t>((rtp_timestamp - prev_rtp_ts) - (static_cast<uint32_t>(arrival) - prev_arrival));
        int64_t a = d < 0 ? -static_cast<int64_t>(d) : d;
        int capped = rtcp_xr_min(a, INT32_MAX);
        if (capped < min_transit || transit_count == 0) min_transit = capped;
        if (capped > max_transit) max_transit = capped;
        transit_sum += static_cast<uint64_t>(a);
        ++transit_count;
        transit_sq_sum += static_cast<uint64_t>(a) * static_cast<uint64_t>(a);
        // The RFC 3550 smoothing by 1/16 in whole numbers: a difference of 40 raises a jitter of 0
        // to 2, and one less than 16 away from the jitter leaves it unchanged.
        jitter += static_cast<int>((a - jitter) / 16);
    }
    prev_rtp_ts = rtp_timestamp;
    prev_arrival = static_cast<uint32_t>(arrival);
    transit_primed = true;
}

void rtcp_xr_state::note_packet(int ext_seq, uint32_t rtp_timestamp, int arrival) {
    auto found = packets.find(ext_seq);
    if (found == packets.end()) {
        // A full map turns away new sequence numbers, but further copies of those it holds are
        // still counted.
        if (static_cast<int>(packets.size()) >= max_interval_packets) return;
        found = packets.emplace(ext_seq, packet_note{}).first;
    }
    packet_note& note = found->second;
    if (note.copies == 0) {
        note.rtp_timestamp = rtp_timestamp;
        note.arrival = static_cast<uint32_t>(arrival);
    }
    if (note.copies < UINT32_MAX) ++note.copies;
}

void rtcp_xr_state::add_rtt(int round_trip) {
    // The upper bound is just under 10 s in 1/65536 s; anything outside leaves the average
    // untouched.
    if (round_trip < 0 || round_trip > 0x9FFFF) return;
    // A plain mean until 16 samples are counted, then a moving average in which a new value weighs
    // 1/17.
    rtt_avg = static_cast<int>((static_cast<int64_t>(round_trip) + static_cast<int64_t>(rtt_avg) * rtt_samples) /
                               (rtt_samples + 1));
    if (rtt_samples < 16) ++rtt_samples;
}

void rtcp_xr_state::note_rrtr(const str& block, uint64_t arrival_ns) {
    // The middle 32 bits of the block's 8-byte NTP timestamp, which starts at byte 4. If the block
    // is cut short here, build_xr sends no DLRR block.
    rrtr_lsr = block.substr(6, 4);
    rrtr_time = arrival_ns;
}

void rtcp_xr_state::process_dlrr(const str& block, const str& our_ssrc, uint64_t now_ms) {
    for (int at = 4; block.length() - at >= 12; at += 12) {
        if (block.substr(at, 4) == our_ssrc)
            add_rtt(rtcp_round_trip(now_ms, rtcp_field(block, at + 4, 4), rtcp_field(block, at + 8, 4)));
    }
}

void rtcp_xr_state::feed_received(int arrival) {
    // Bit 0 and arrivals[17] are the newest packet, so bit 16 belongs to arrivals[1]; burst_step
    // relies on both moving together.
    history = history << 1 | 1;
    for (int i = 0; i < 17; ++i) arrivals[i] = arrivals[i + 1];
    arrivals[17] = arrival;
    if (total_packets == 0) first_arrival = arrival;
    last_arrival = arrival;
    ++total_packets;
    burst_step();
}

void rtcp_xr_state::feed_lost() {
    history <<= 1;
    for (int i = 0; i < 17; ++i) arrivals[i] = arrivals[i + 1];
    arrivals[17] = 0;
    ++total_packets;
    burst_step();
}

// Judges the packet 16 steps back, once the 16 after it are known. A loss with another loss among
// those opens a burst; a loss followed by 16 received packets closes an open one. Losses at 100
// and 110 open a burst when 116 is fed and close it when 126 is fed.
void rtcp_xr_state::burst_step() {
    bool lost16 = (history >> 16 & 1) == 0;
    bool quiet = (history & 0xFFFF) == 0xFFFF;
    if (in_burst) {
        if (lost16 && quiet) {
            in_burst = false;
            int c = arrivals[2];  // the first packet received after that loss
            burst_time += static_cast<int32_t>(static_cast<uint32_t>(c) - static_cast<uint32_t>(period_start)) / 8;
            period_start = c;
            ++bursts;
        }
    } else if (lost16 && !quiet) {
        in_burst = true;
        // The packet before this loss was received, or a burst would already be open, so the slot
        // holds a real arrival time.
        period_start = arrivals[0];
    }
    if (lost16) {
        ++lost_packets;
        ++(in_burst ? burst_lost : gap_lost);
    }
    ++(in_burst ? burst_packets : gap_packets);
}

// Feeds the noted packets to the loss model in sequence order, so it must run once per interval
// and before build_xr empties the map. The MOS estimate uses the mean_jitter_ms that
// build_stat_summary last stored.
void rtcp_xr_state::build_voip_metrics(const str& remote_ssrc, int codec, int packet_time_ms) {
    if (remote_ssrc.empty()) return;
    for (const auto& [key, note] : packets) {
        if (total_packets > 0 && static_cast<int64_t>(key) > static_cast<int64_t>(last_seq) + 1) {
            int64_t missing = static_cast<int64_t>(key) - last_seq - 1;
            // With last_seq 100 and key 200, 99 packets are missing: 64 are fed singly and 35 are
            // only counted.
            int64_t one_by_one = missing < rtcp_xr_lost_one_by_one ? missing : rtcp_xr_lost_one_by_one;
            for (int64_t i = 0; i < one_by_one; ++i) feed_lost();
            // The rest only count: the model is saturated in a burst.
            int64_t rest = missing - one_by_one;
            total_packets += rest;
            lost_packets += rest;
            burst_lost += rest;
            burst_packets += rest;
        }
        feed_received(static_cast<int>(note.arrival));
        last_seq = key;
    }
    int64_t b = burst_time, n = bursts;
    // A burst still open is counted up to the last arrival, in locals only, so the model carries
    // it unchanged into the next report.
    if (in_burst) {
        b += static_cast<int32_t>(static_cast<uint32_t>(last_arrival) - static_cast<uint32_t>(period_start) + 4) / 8;
        n += 1;
    }
    // There is one gap before each burst and one after the last closed burst; that last one is
    // also the gap before an open burst.
    int64_t gaps = bursts + 1;
    int64_t total = static_cast<int32_t>(static_cast<uint32_t>(last_arrival) - static_cast<uint32_t>(first_arrival) + 4) / 8;
    gap_time = total - b;
    burst_duration = rtcp_xr_min(n ? (b + n / 2) / n : 0, 65535);
    gap_duration = rtcp_xr_min((gap_time + gaps / 2) / gaps, 65535);
    int64_t p = total_packets;
    // Rates are in 1/256, rounded: 5 lost of 100 give (1280 + 50) / 100 = 13. The cap matters when
    // everything is lost, as 256 does not fit the byte.
    loss_rate = rtcp_xr_min(p >= 1 ? (lost_packets * 256 + p / 2) / p : 0, 255);
    discard_rate = rtcp_xr_min(p >= 1 ? (discarded_packets * 256 + p / 2) / p : 0, 255);
    burst_density = burst_packets ? rtcp_xr_min((burst_lost * 256 + burst_packets / 2) / burst_packets, 255) : 0;
    gap_density = gap_packets ? rtcp_xr_min((gap_lost * 256 + gap_packets / 2) / gap_packets, 255) : 0;
    int rtd = static_cast<int>(static_cast<int64_t>(rtt_avg) * 1000 / 65536);
    int mos_lq = codec_mos_lq(codec);
    int mos_cq = estimate_mos_cq(codec, packet_time_ms, rtd, mean_jitter_ms, total_packets, lost_packets);

    str out;
    out += static_cast<char>(7);
    out += '\0';
    // Block lengths are in 32-bit words minus one: 36 bytes are 9 words, so 8. Adding a field
    // means changing this.
    rtcp_xr_put16(out, 8);
    out += rtcp_xr_block_ssrc(remote_ssrc);
    for (int v : {loss_rate, discard_rate, burst_density, gap_density}) out += static_cast<char>(v);
    rtcp_xr_put16(out, burst_duration);
    rtcp_xr_put16(out, gap_duration);
    rtcp_xr_put16(out, rtd);
    rtcp_xr_put16(out, 0);  // end system delay
    for (int v : {127, 127, 127, 16, 0, 0, mos_lq, mos_cq, 0, 0}) out += static_cast<char>(v);
    rtcp_xr_put16(out, 0);  // jitter buffer nominal
    rtcp_xr_put16(out, 0);  // maximum
    rtcp_xr_put16(out, 0);  // absolute maximum
    voip_metrics_block = out;
}

void rtcp_xr_state::build_stat_summary(const str& remote_ssrc) {
    int64_t begin = 0, end = 0;
    int64_t lost = 0, duplicates = 0;
    bool first = true, begin_set = false;
    int previous = 0;
    for (const auto& [key, note] : packets) {
        if (!begin_set && !(first && key == 0)) {
            begin = key;
            begin_set = true;
        }
        // Before the first interval has begun there is nothing to miss
        // before the first packet.
        if (first) {
            // interval_begin must still be the last number of the previous report, so this runs
            // before build_xr. With 100 there and keys 103, 104 and 107, two are lost here and two
            // below.
            if (interval_begun && static_cast<int64_t>(key) > static_cast<int64_t>(interval_begin) + 1)
                lost += static_cast<int64_t>(key) - interval_begin - 1;
        } else if (static_cast<int64_t>(key) > static_cast<int64_t>(previous) + 1) {
            lost += static_cast<int64_t>(key) - previous - 1;
        }
        if (note.copies > 1) ++duplicates;
        previous = key;
        end = static_cast<int64_t>(key) + 1;
        first = false;
    }
    uint64_t mean = 0, deviation = 0;
    if (transit_count > 0) {
        uint64_t count = static_cast<uint64_t>(transit_count);
        mean = rtcp_xr_rounded_div(transit_sum, count);
        uint64_t square_mean = rtcp_xr_rounded_div(transit_sq_sum, count);
        // Rounding can put the mean square below the squared mean, and the unsigned difference
        // would wrap. Differences 1 and 2 give mean 2 and mean square 3, so the deviation is 0.
        deviation = square_mean > mean * mean ? rtcp_xr_isqrt(square_mean - mean * mean) : 0;
    }
    mean_jitter_ms = static_cast<int>((mean + 4) / 8);

    str out;
    out += static_cast<char>(6);
    out += static_cast<char>(0xE0);
    rtcp_xr_put16(out, 9);
    out += rtcp_xr_block_ssrc(remote_ssrc);
    rtcp_xr_put16(out, begin);
    rtcp_xr_put16(out, end);
    rtcp_xr_put32(out, lost);
    rtcp_xr_put32(out, duplicates);
    rtcp_xr_put32(out, (static_cast<int64_t>(min_transit) + 4) / 8);
    rtcp_xr_put32(out, (static_cast<int64_t>(max_transit) + 4) / 8);
    rtcp_xr_put32(out, mean_jitter_ms);
    rtcp_xr_put32(out, static_cast<int64_t>((deviation + 4) / 8));
    rtcp_xr_put32(out, 0);
    stat_summary_block = out;
}

str rtcp_xr_state::build_xr(const str& remote_ssrc, const str& our_ssrc, uint64_t now_ns) {
    // Returning here leaves the interval open and keeps a noted RRTR for the next report.
    if (packets.empty()) return str();
    if (!interval_begun) {
        interval_begin = static_cast<int>(static_cast<int64_t>(packets.begin()->first) - 1);
        interval_begun = true;
    }
    str ssrc = rtcp_xr_block_ssrc(remote_ssrc);
    str blocks;
    if (loss_rle_max > 0) blocks += loss_rle_block(ssrc);
    if (dup_rle_max > 0) blocks += dup_rle_block(ssrc);
    if (rcpt_times_max > 0) blocks += receipt_times_block(ssrc);
    if (rrtr_lsr.length() == 4) blocks += dlrr_block(ssrc, now_ns);
    // The two statistics blocks are appended as last built, so their build methods have to run
    // before this one.
    if (stat_summary_on) blocks += stat_summary_block;
    if (voip_metrics_on) blocks += voip_metrics_block;
    // Taken before the map is cleared: losses of the next interval are counted from this highest
    // number.
    interval_begin = packets.rbegin()->first;
    packets.clear();
    rrtr_lsr.clear();
    rrtr_time = 0;
    str out;
    out += static_cast<char>(0x80);
    out += static_cast<char>(207);
    // The 8 header bytes plus the blocks, in words minus one: a 36-byte block gives 40 / 4 = 10
    // for a packet of 44 bytes.
    rtcp_xr_put16(out, (blocks.length() + 4) / 4);
    for (int i = 0; i < 4; ++i) out += static_cast<char>(our_ssrc.at(i));
    out += blocks;
    return out;
}
