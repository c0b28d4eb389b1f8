// The encoder's pitch analysis (g729_encoder.h): the open-loop delay of the
// weighted speech, the closed-loop fractional delay of each subframe with
// its index and parity, and the pitch gain.
#include <cstring>

#include "media/g729/g729_arith.h"
#include "media/g729/g729_encoder.h"
#include "media/g729/g729_routines.h"
#include "media/g729/g729_state.h"

using namespace g729_arith;

namespace {

constexpr int frame = g729_frame_samples;

// 2 * the sum of x[j] * y[j] over every second j of the frame.
int32_t even_correlation(const int16_t* x, const int16_t* y) {
    uint32_t s = 0;
    for (int j = 0; j < frame; j += 2) s += static_cast<uint32_t>(x[j] * y[j]);
    return static_cast<int32_t>(s * 2);
}

// 2 * the sum of x[j] * y[j] over a subframe.
int32_t dot(const int16_t* x, const int16_t* y) {
    uint32_t s = 0;
    for (int j = 0; j < g729_subframe_samples; ++j) s += static_cast<uint32_t>(x[j] * y[j]);
    return static_cast<int32_t>(s * 2);
}

// The delay in from ... to (step `step`) whose correlation with the frame is
// greatest, the first of equal ones; its correlation in `best`.
int best_delay(const int16_t* sig, int from, int to, int step, int32_t& best) {
    best = min_32;
    int delay = from;
    for (int t = from; t <= to; t += step) {
        int32_t c = even_correlation(sig, sig - t);
        if (c > best) {
            best = c;
            delay = t;
        }
    }
    return delay;
}

// The correlation at `delay` normalised by the energy of the delayed signal:
// max / sqrt(energy), which fits 16 bits.
int16_t normalised(const int16_t* sig, int delay, int32_t max) {
    int32_t energy = wadd(even_correlation(sig - delay, sig - delay), 1);
    int16_t e_h, e_l, m_h, m_l;
    L_Extract(g729_inv_sqrt(energy), e_h, e_l);
    L_Extract(max, m_h, m_l);
    return extract_l(Mpy_32(m_h, m_l, e_h, e_l));
}

// 2 * the sum over a subframe with saturation after each term, raising the
// overflow indication (the standard's L_mac).
int32_t saturating_dot(const int16_t* x, const int16_t* y) {
    int64_t s = 0;
    for (int j = 0; j < g729_subframe_samples; ++j) {
        s += 2 * int64_t{x[j] * y[j]};
        if (s > max_32 || s < min_32) {
            g729_overflow = true;
            s = s > 0 ? max_32 : min_32;
        }
    }
    return static_cast<int32_t>(s);
}

}  // namespace

int g729_open_loop_pitch(const int16_t* wsp) {
    // The signal scaled for the correlations: down by 8 when its energy
    // (every second sample) overflows, up by 8 when it is below 2^20.
    int16_t scaled[g729_pitch_max + frame];
    int16_t* sig = scaled + g729_pitch_max;
    g729_overflow = false;
    uint32_t sum = 0;
    for (int i = -g729_pitch_max; i < frame; i += 2) {
        sum += 2 * static_cast<uint32_t>(wsp[i] * wsp[i]);
        if (static_cast<int32_t>(sum) < 0) g729_overflow = true;
    }
    if (g729_overflow) {
        for (int i = -g729_pitch_max; i < frame; ++i) sig[i] = static_cast<int16_t>(wsp[i] >> 3);
    } else if (static_cast<int32_t>(sum) < (1 << 20)) {
        for (int i = -g729_pitch_max; i < frame; ++i) sig[i] = shl(wsp[i], 3);
    } else {
        memcpy(scaled, wsp - g729_pitch_max, sizeof scaled);
    }

    // One maximum in each of three sections that cannot hold a multiple of
    // one another: 20 ... 39, 40 ... 79, 80 ... 143 (even delays, then the
    // neighbours of the best).
    int32_t max;
    int T1 = best_delay(sig, 20, 39, 1, max);
    int16_t max1 = normalised(sig, T1, max);
    int T2 = best_delay(sig, 40, 79, 1, max);
    int16_t max2 = normalised(sig, T2, max);
    int32_t max3_long;
    int T3 = best_delay(sig, 80, 142, 2, max3_long);
    int32_t c = even_correlation(sig, sig - (T3 + 1));
    int centre = T3;
    if (c > max3_long) {
        max3_long = c;
        T3 = centre + 1;
    }
    c = even_correlation(sig, sig - (centre - 1));
    if (c > max3_long) {
        max3_long = c;
        T3 = centre - 1;
    }
    int16_t max3 = normalised(sig, T3, max3_long);

    // Favour the shorter delays when a longer one is about a multiple.
    int d = 2 * T2 - T3;
    if (d > -5 && d < 5) max2 = add(max2, static_cast<int16_t>(max3 >> 2));
    d += T2;
    if (d > -7 && d < 7) max2 = add(max2, static_cast<int16_t>(max3 >> 2));
    d = 2 * T1 - T2;
    if (d > -5 && d < 5) max1 = add(max1, mult(max2, 6554));
    d += T1;
    if (d > -7 && d < 7) max1 = add(max1, mult(max2, 6554));

    if (max1 < max2) {
        max1 = max2;
        T1 = T2;
    }
    if (max1 < max3) T1 = T3;
    return T1;
}

void g729_target_correlation(const int16_t* h, const int16_t* xn, int16_t* d) {
    int32_t y32[g729_subframe_samples];
    int32_t max = 0;
    for (int i = 0; i < g729_subframe_samples; ++i) {
        uint32_t s = 0;
        for (int j = i; j < g729_subframe_samples; ++j) s += static_cast<uint32_t>(xn[j] * h[j - i]);
        y32[i] = static_cast<int32_t>(s * 2);
        int32_t a = y32[i] < 0 ? wsub(0, y32[i]) : y32[i];
        if (a > max) max = a;
    }
    int n = norm_l(max);
    if (n > 16) n = 16;
    for (int i = 0; i < g729_subframe_samples; ++i) d[i] = extract_l(y32[i] >> (18 - n));
}

int g729_closed_loop_pitch(int16_t* exc, const int16_t* xn, const int16_t* h, int t0_min, int t0_max,
                           bool first_subframe, int16_t& frac) {
    int16_t Dn[g729_subframe_samples];
    g729_target_correlation(h, xn, Dn);
    int32_t max = min_32;
    int t0 = t0_min;
    for (int t = t0_min; t <= t0_max; ++t) {
        int32_t c = dot(Dn, exc - t);
        if (c > max) {
            max = c;
            t0 = t;
        }
    }
    g729_pred_lt_3(exc, t0, 0, g729_subframe_samples);
    max = dot(Dn, exc);
    frac = 0;
    if (first_subframe && t0 > 84) return t0;
    // The fractions -1/3 and +1/3, each taken only when strictly better.
    int16_t kept[g729_subframe_samples];
    memcpy(kept, exc, sizeof kept);
    g729_pred_lt_3(exc, t0, -1, g729_subframe_samples);
    int32_t c = dot(Dn, exc);
    if (c > max) {
        max = c;
        frac = -1;
        memcpy(kept, exc, sizeof kept);
    }
    g729_pred_lt_3(exc, t0, 1, g729_subframe_samples);
    c = dot(Dn, exc);
    if (c > max) {
        frac = 1;
    } else {
        memcpy(exc, kept, sizeof kept);
    }
    return t0;
}

int g729_encode_lag(int T0, int frac, int& t0_min, int& t0_max, bool first_subframe) {
    if (!first_subframe) return 3 * (T0 - t0_min) + 2 + frac;
    int index = T0 <= 85 ? 3 * T0 - 58 + frac : T0 + 112;
    t0_min = T0 - 5;
    if (t0_min < g729_pitch_min) t0_min = g729_pitch_min;
    t0_max = t0_min + 9;
    if (t0_max > g729_pitch_max) {
        t0_max = g729_pitch_max;
        t0_min = t0_max - 9;
    }
    return index;
}

int g729_pitch_parity(int index) {
    int sum = 1;
    for (int bit = 2; bit <= 7; ++bit) sum += (index >> bit) & 1;
    return sum & 1;
}

int16_t g729_pitch_gain(const int16_t* xn, const int16_t* y1, int16_t* g_coeff) {
    // <y1,y1> and <xn,y1> with saturation, each again with y1 / 4 when it
    // overflowed (the energy of a loud subframe does not fit 32 bits, and a
    // wrapped energy would give a wrong gain).
    int16_t scaled[g729_subframe_samples];
    for (int i = 0; i < g729_subframe_samples; ++i) scaled[i] = static_cast<int16_t>(y1[i] >> 2);
    g729_overflow = false;
    int32_t s = saturating_dot(y1, y1);
    int16_t exp_yy, yy;
    if (!g729_overflow && s < max_32) {
        s = wadd(s, 1);
        exp_yy = norm_l(s);
        yy = round(wshl(s, exp_yy));
    } else {
        s = wadd(dot(scaled, scaled), 1);
        exp_yy = norm_l(s);
        yy = round(wshl(s, exp_yy));
        exp_yy = static_cast<int16_t>(exp_yy - 4);
    }

    g729_overflow = false;
    s = saturating_dot(xn, y1);
    int16_t exp_xy, xy;
    if (!g729_overflow) {
        exp_xy = norm_l(s);
        xy = round(wshl(s, exp_xy));
    } else {
        s = dot(xn, scaled);
        exp_xy = norm_l(s);
        xy = round(wshl(s, exp_xy));
        exp_xy = static_cast<int16_t>(exp_xy - 2);
    }
    g_coeff[0] = yy;
    g_coeff[1] = static_cast<int16_t>(15 - exp_yy);
    g_coeff[2] = xy;
    g_coeff[3] = static_cast<int16_t>(15 - exp_xy);
    if (xy <= 0) {
        g_coeff[3] = -15;
        return 0;
    }
    // gain = xy / yy (xy halved to stay below yy), by the exponents.
    int16_t gain = div_s(static_cast<int16_t>(xy >> 1), yy);
    gain = shr(gain, exp_xy - exp_yy);
    return gain > 19661 ? 19661 : gain;
}
