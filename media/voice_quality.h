// Voice-quality estimates and their text: the listening-quality basis of
// each codec, the MOS-LQ and MOS-CQ values of the VoIP metrics block (MOS
// × 10; 127 means unavailable) and the RFC 6035 metric lines made from a
// VoIP metrics block (ours or the far end's, any length: missing bytes
// read as 0).
#pragma once

#include <cstdint>

#include "core/str.h"

// MOS × 2000 by codec id; 0 for a codec without a basis.
int codec_mos_base(int codec);
// basis / 200, or 127 when the codec has no basis.
int codec_mos_lq(int codec);
// The conversational quality from the packet time and round trip (ms), the
// mean jitter (ms) and the packets and losses of the call; 10 to 50, or
// 127 without a basis.
int estimate_mos_cq(int codec, int packet_time_ms, int round_trip_ms, int jitter_ms, int64_t total, int64_t lost);
// A fraction in 1/256 as a percentage with one decimal ("100.0", "0.4").
str percent_text(int v);
// The JitterBuffer, PacketLoss, BurstGapLoss, Delay, QualityEst and Signal
// lines (those that apply, each ending in CR LF) of a VoIP metrics block
// with the given interarrival jitter; empty for an empty block.
str voip_metrics_text(const str& block, int jitter);
