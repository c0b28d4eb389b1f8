// The call quality of the last day: a histogram of MOS values per
// six-minute slot, one count per started minute of a leg, drawn as a
// 240 x 41 heat map (column 239 the newest six minutes, row 0 MOS 5.0) and
// kept across a restart in the statistics file as its JSON form.
//
// Scale: about 241 buckets of 41 16-bit counters after each expiry.  A
// history expires old buckets only when a leg is recorded into it or it is
// restored; charts and the JSON form never change it, and they simply leave
// out what lies outside the day before now.
//
// Hazards: control half only, under `ctrl_run_mutex`; no lock of its own.
// Restore reads the statistics file, which may be damaged: any JSON gives
// buckets inside the 41 rows, never a failure.
#pragma once

#include <array>
#include <cstdint>
#include <map>

#include "core/json.h"
#include "core/str.h"

struct mos_bucket {
    // The slot's start (a multiple of 360 Unix seconds) when recorded, the
    // computed slot time when restored.
    uint64_t time = 0;
    // counts[i]: call minutes of MOS (10 + i) / 10; each stops at 65535.
    std::array<uint16_t, 41> counts{};

    uint16_t max_count() const;
};

class mos_history {
public:
    // One leg of MOS times ten `mos` from `start` to `end` (Unix seconds):
    // first expires with `end` as now; then, for MOS 1.0 to 5.0, one count
    // per minute of the leg that begins within the day before `end`, in
    // the slot where that minute begins.  A leg whose end is not after its
    // start adds nothing.
    void add_call(int32_t mos, uint64_t start, uint64_t end);
    // The bucket of the slot holding Unix time `t`, created empty when missing.
    mos_bucket& bucket_at(uint64_t t);
    // Drops the buckets whose time lies more than a day before `now`.
    void expire(uint64_t now);
    // The largest counter of any bucket, also outside the chart's window.
    uint16_t max_count() const;

    // The chart at the wall clock's time: a PNG of 8-bit grey and alpha.
    str chart_png() const;
    // {"239":[8,1,0,2],...}: per column of the day before `now_ms` that has
    // counts, the first row with a count, then the counters of the rows
    // from it to the last row with a count.
    str to_json(uint64_t now_ms) const;
    // The reverse of `to_json` for a form written at `saved_ms`, then an
    // expiry at `now_ms`.
    void restore(uint64_t saved_ms, uint64_t now_ms, const json_value& form);

    const std::map<uint64_t, mos_bucket>& buckets() const { return buckets_; }

private:
    std::map<uint64_t, mos_bucket> buckets_;  // by slot start
};
