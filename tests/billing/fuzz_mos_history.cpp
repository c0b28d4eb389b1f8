// Fuzz target for the texts the call-quality code reads: the input as a
// leg's voice-quality report and as the "mos" member of a statistics file.
// Beyond not crashing: the estimate is a MOS of 1.0 to 5.0 or none, and a
// restored history's JSON form restores to the same JSON form.
#include <cstdint>
#include <cstdlib>

#include "billing/leg_quality.h"
#include "billing/mos_history.h"
#include "core/json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 16) return 0;
    str text(data, static_cast<int>(size));
    int32_t mos = leg_quality_estimate(text);
    if (mos != no_leg_quality && (mos < 10 || mos > 50)) abort();

    // 2026-12-15 10:00:00 UTC.
    const uint64_t now_ms = 1797328800000;
    mos_history restored;
    restored.restore(now_ms, now_ms, json_value(text));
    str form = restored.to_json(now_ms);
    mos_history again;
    again.restore(now_ms, now_ms, json_value(form));
    if (again.to_json(now_ms) != form) abort();
    return 0;
}
