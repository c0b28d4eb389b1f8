// RTCP extended reports (RFC 3611) and the voice-quality figures of a call
// port: `rtcp_xr_state` watches the received RTP stream (RFC 3550 jitter,
// transit statistics, the sequence numbers of the current report
// interval, a burst/gap loss model with Gmin 16, a round-trip average) and
// turns it into XR report blocks every report (normally 5 s).  The far
// end's SDP attribute "rtcp-xr" decides which blocks are sent.
//
// Scale: `packets` holds one entry per sequence number received in the
// current interval and is emptied by every XR packet; it takes at most
// `max_interval_packets` entries, so a peer that sprays sequence numbers
// cannot grow it.  The loss model keeps 18 arrival times and a 32-bit
// history.  Gaps in the sequence numbers are handled in bulk, so a peer's
// jump of 2^30 costs no more than a short one.
//
// Hazards: the state belongs to its call port and is used under
// srv_run_mutex (RTP thread and SIP processing); no lock of its own.
// Arrival times are in 1/8000 s (scheduler clock / 125000, low 32 bits),
// round trips in 1/65536 s.
#pragma once

#include <cstdint>
#include <map>

#include "core/str.h"

struct packet_note {
    uint32_t rtp_timestamp = 0;  // of the first copy
    uint32_t arrival = 0;        // of the first copy
    uint32_t copies = 0;
};

// The chunk encoder of the loss and duplicate RLE blocks (RFC 3611
// section 4.1.1): runs of up to 16383 equal bits and 15-bit vectors.
struct rle_encoder {
    bool vector_mode = false;
    int count = 0;  // entries in the current run or bit vector
    bool run_bit = false;
    int bits = 0;   // the bit vector being filled
    str chunks;     // finished 16-bit chunks, big-endian
    int begin_seq = -1;
    int end_seq = -1;
    bool begun = false;  // begin_seq holds the first entry

    void add(int seq, bool bit);
    // `n` equal entries from `seq` on, 2^thinning apart; long runs go in
    // whole chunks.  Stops early once the chunks reach `byte_limit` (the
    // block can no longer fit then).
    void add_many(int seq, bool bit, int64_t n, int thinning, int byte_limit);
    void flush_run();
    // The finished block; the encoder is emptied.
    str finish_block(int type, int thinning, const str& ssrc);
};

struct rtcp_xr_state {
    static constexpr int max_interval_packets = 8192;

    bool xr_enabled = false;
    int loss_rle_max = 0, dup_rle_max = 0, rcpt_times_max = 0;
    bool stat_summary_on = false, voip_metrics_on = false;
    int interval_begin = 0;
    bool interval_begun = false;
    std::map<int, packet_note> packets;
    str rrtr_lsr;
    uint64_t rrtr_time = 0;
    int rtt_avg = 0;
    int rtt_samples = 0;
    // Burst/gap model.
    bool in_burst = false;
    uint32_t history = 0xFFFFFFFF;
    int arrivals[18] = {};
    int64_t total_packets = 0;
    int64_t lost_packets = 0;
    int64_t discarded_packets = 0;  // nothing discards: stays 0
    int period_start = 0;
    int64_t burst_lost = 0, burst_packets = 0;
    int64_t gap_lost = 0, gap_packets = 0;
    int64_t burst_time = 0;
    int last_seq = 0;
    int first_arrival = 0, last_arrival = 0;
    int bursts = 0;
    int burst_duration = 0, gap_duration = 0;
    int loss_rate = 0, discard_rate = 0, burst_density = 0, gap_density = 0;
    int64_t gap_time = 0;
    str stat_summary_block, voip_metrics_block;
    int mean_jitter_ms = 0;
    // Transit differences and jitter.
    bool transit_primed = false;
    uint32_t prev_rtp_ts = 0, prev_arrival = 0;
    int min_transit = 0, max_transit = 0;
    int jitter = 0;
    int transit_count = 0;
    uint64_t transit_sum = 0, transit_sq_sum = 0;

    // Everything back to 0, empty or false; the history all ones.
    void reset();
    // The value of the far end's "a=rtcp-xr" attribute (trimmed).
    void parse_sdp(const str& value);
    // Every accepted RTP packet: the transit difference and the jitter.
    void add_transit(uint32_t rtp_timestamp, int arrival);
    // Every accepted RTP packet while XR is enabled.
    void note_packet(int ext_seq, uint32_t rtp_timestamp, int arrival);
    int jitter_ms() const { return (jitter + 4) / 8; }
    void add_rtt(int round_trip);
    void note_rrtr(const str& block, uint64_t arrival_ns);
    void process_dlrr(const str& block, const str& our_ssrc, uint64_t now_ms);

    void build_voip_metrics(const str& remote_ssrc, int codec, int packet_time_ms);
    void build_stat_summary(const str& remote_ssrc);
    // The XR packet of this report, or empty when no packet was noted; ends
    // the interval.
    str build_xr(const str& remote_ssrc, const str& our_ssrc, uint64_t now_ns);

    // Burst/gap model steps (one per packet, received or lost).
    void feed_received(int arrival);
    void feed_lost();
    void burst_step();

    // The report blocks (rtcp_xr_blocks.cpp); empty when left out.
    str loss_rle_block(const str& ssrc) const;
    str dup_rle_block(const str& ssrc) const;
    str receipt_times_block(const str& ssrc) const;
    str dlrr_block(const str& ssrc, uint64_t now_ns) const;
};
