// The LP filters, the weighting of a filter and the fractional pitch
// interpolation (g729_routines.h).  Inner loops sum in unsigned 32-bit
// arithmetic: the low 32 bits are the codec's result.
//
// The filters' output samples are clipped to the 16-bit range rather than
// keeping their low 16 bits: on loud speech the synthesis and the
// post-filter can overshoot full scale, and a wrapped sample is a
// full-scale click of the opposite sign.  Below full scale the result is
// the same.
#include <cstring>

#include "media/g729/g729_arith.h"
#include "media/g729/g729_routines.h"
#include "media/g729/g729_state.h"
#include "media/g729/g729_tables.h"

using namespace g729_arith;

namespace {

// (16 * s + 0x8000) >> 16: a Q12 filter sum (its low 32 bits) rounded to a
// word, clipped to the word's range.
inline int16_t round_q12(uint32_t s) {
    int64_t v = (int64_t{static_cast<int32_t>(s)} * 16 + 0x8000) >> 16;
    return static_cast<int16_t>(v > INT16_MAX ? INT16_MAX : v < INT16_MIN ? INT16_MIN : v);
}

}  // namespace

void g729_residual(const int16_t* a, const int16_t* x, int16_t* y, int n) {
    // Tap by tap over all outputs, so that the sums vectorise.
    uint32_t s[g729_frame_samples] = {};
    for (int j = 0; j <= g729_order; ++j) {
        const int16_t* xj = x - j;
        int32_t aj = a[j];
        for (int i = 0; i < n; ++i) s[i] += static_cast<uint32_t>(aj * xj[i]);
    }
    for (int i = 0; i < n; ++i) y[i] = round_q12(s[i]);
}

void g729_syn_filt(const int16_t* a, const int16_t* x, int16_t* y, int n, int16_t* mem, bool update) {
    int16_t yy[g729_order + g729_frame_samples];
    memcpy(yy, mem, sizeof(int16_t) * g729_order);
    int16_t* out = yy + g729_order;
    for (int i = 0; i < n; ++i) {
        // The older taps first: only the last one waits for out[i - 1].
        uint32_t s = static_cast<uint32_t>(x[i] * 4096);
        for (int j = g729_order; j >= 2; --j) s -= static_cast<uint32_t>(a[j] * out[i - j]);
        s -= static_cast<uint32_t>(a[1] * out[i - 1]);
        out[i] = round_q12(s);
    }
    memcpy(y, out, sizeof(int16_t) * static_cast<size_t>(n));
    if (update) memcpy(mem, out + n - g729_order, sizeof(int16_t) * g729_order);
}

void g729_weight_az(const int16_t* a, int16_t gamma, int16_t* ap) {
    ap[0] = a[0];
    int16_t fac = gamma;
    for (int i = 1; i < g729_order; ++i) {
        ap[i] = round(L_mult(a[i], fac));
        fac = round(L_mult(fac, gamma));
    }
    ap[g729_order] = round(L_mult(a[g729_order], fac));
}

void g729_pred_lt_3(int16_t* exc, int T0, int frac, int n) {
    const int16_t* x = exc - T0;
    frac = -frac;
    if (frac < 0) {
        frac += 3;
        --x;
    }
    const int16_t* c1 = g729_inter_3l + frac;
    const int16_t* c2 = g729_inter_3l + 3 - frac;
    // The last output reads x[n - 1 + 10]; when that lies before exc[0] the
    // outputs depend only on the past and are summed tap by tap, which
    // vectorises.  Shorter delays read outputs of this call and run in
    // order.
    if (x + n + 10 <= exc) {
        uint32_t s[g729_frame_samples] = {};
        for (int i = 0, k = 0; i < 10; ++i, k += 3) {
            int32_t w1 = c1[k], w2 = c2[k];
            const int16_t* back = x - i;
            const int16_t* ahead = x + 1 + i;
            for (int j = 0; j < n; ++j)
                s[j] += static_cast<uint32_t>(back[j] * w1) + static_cast<uint32_t>(ahead[j] * w2);
        }
        for (int j = 0; j < n; ++j) exc[j] = round(wshl(static_cast<int32_t>(s[j]), 1));
        return;
    }
    for (int j = 0; j < n; ++j, ++x) {
        uint32_t s = 0;
        for (int i = 0, k = 0; i < 10; ++i, k += 3) {
            s += static_cast<uint32_t>(x[-i] * c1[k]);
            s += static_cast<uint32_t>(x[1 + i] * c2[k]);
        }
        exc[j] = round(wshl(static_cast<int32_t>(s), 1));
    }
}
