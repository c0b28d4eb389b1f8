// The voice-quality estimate of a call leg: the call port's voice-quality
// report (RFC 6035 text, "LocalMetrics:", "RemoteMetrics:" and
// "QualityEst:MOSLQ=4.1 MOSCQ=4.2" lines) reduced to one MOS value, ten
// times the conversational-quality score.  The leg CDR writer stores it,
// counts it in the MOS histories (billing/mos_history.h) and compares it
// with the alert threshold.
//
// The report comes from the call port but its numbers come from the peer's
// RTCP: any text gives a value, never a failure.  Pure; any thread.
#pragma once

#include <cstdint>

#include "core/str.h"

// The estimate when the report gives no usable MOSCQ.
constexpr int32_t no_leg_quality = 127;

// MOS times ten, 10 (MOS 1.0) to 50 (MOS 5.0): the MOSCQ of the local
// block, of the remote block, or the mean of both with a half going up;
// `no_leg_quality` when neither block holds one in that range.  Labels and
// keys match in any case; within a block the last QualityEst line counts,
// and one before any block counts nowhere.
int32_t leg_quality_estimate(const str& report);
