// The encoder's input filter (g729_pre_process.h).
#include "media/g729/g729_pre_process.h"

#include "media/g729/g729_arith.h"
#include "media/g729/g729_state.h"

using namespace g729_arith;

// Runs a second-order recursive filter over samples in place, its past inputs and outputs held in
// the thread's current record, so consecutive calls continue one signal until the init clears
// them.
void g729_pre_process_init() { g729_current_state->pre_process_memory = {}; }

void g729_pre_process(int16_t* samples, int count) {
    g729_filter_memory& m = g729_current_state->pre_process_memory;
    for (int i = 0; i < count; ++i) {
        // Saved before the shift below overwrites it; the inputs move oldest first.
        int16_t x2 = m.x1;
        m.x1 = m.x0;
        m.x0 = samples[i];
        // b = 1899, -3798, 1899 (halving included) and a = 7807, -3733, Q12.
        uint32_t acc = static_cast<uint32_t>(Mpy_32_16(m.y1_hi, m.y1_lo, 7807)) +
                       static_cast<uint32_t>(Mpy_32_16(m.y2_hi, m.y2_lo, -3733)) +
                       static_cast<uint32_t>(L_mult(m.x0, 1899)) + static_cast<uint32_t>(L_mult(m.x1, -3798)) +
                       static_cast<uint32_t>(L_mult(x2, 1899));
        // From Q12 to Q15, clipped to the accumulator's range.
        int64_t wide = int64_t{static_cast<int32_t>(acc)} * 8;
        int32_t L = static_cast<int32_t>(wide > max_32 ? max_32 : wide < min_32 ? min_32 : wide);
        // Above max_32 - 0x8000 the rounding addition would overflow; otherwise 0x18000, for
        // example, gives 2.
        samples[i] = static_cast<int16_t>(L > max_32 - 0x8000 ? INT16_MAX : (L + 0x8000) >> 16);
        m.y2_hi = m.y1_hi;
        m.y2_lo = m.y1_lo;
        // Feeds back the clipped but unrounded L, after y1 has moved to y2.
        L_Extract(L, m.y1_hi, m.y1_lo);
    }
}
