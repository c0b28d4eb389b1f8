// The encoder's gain quantisation (g729_encoder.h): the correlations of the
// filtered vectors, the pre-selection of 4 of the 8 first-stage and 8 of the
// 16 second-stage gain codewords, the search of their 32 pairs, and the
// taming of the pitch gain against error propagation.
#include "media/g729/g729_arith.h"
#include "media/g729/g729_encoder.h"
#include "media/g729/g729_routines.h"
#include "media/g729/g729_state.h"
#include "media/g729/g729_tables.h"

using namespace g729_arith;

namespace {

constexpr int first_candidates = 4, second_candidates = 8;
// Taming: the error energy above which the pitch gain is limited, the
// limit of the pitch gain in the pre-selection (0.94, Q9) and of the
// candidates searched (just below 1.0, Q14).
constexpr int32_t error_threshold = 983040000;
constexpr int16_t taming_best_pitch = 481;
constexpr int16_t taming_pitch_limit = 16383;
// The projection of the pre-selection (the standard's figures): slope of
// the first codebook (Q10) and of the second (Q16), their offsets (Q30,
// Q35), and the inverse scale (Q19).
constexpr int16_t presel_slope1 = 31881, presel_slope2 = 31548;
constexpr int32_t presel_offset1 = 1731217536, presel_offset2 = 1822990272;
constexpr int16_t presel_inverse = -17103;

// 2 * <x, y> over a subframe plus 1, normalised: mantissa and shift.
int16_t normalised_dot(const int16_t* x, const int16_t* y, int16_t& shift) {
    uint32_t s = 1;
    for (int i = 0; i < g729_subframe_samples; ++i) s += 2 * static_cast<uint32_t>(x[i] * y[i]);
    auto L = static_cast<int32_t>(s);
    shift = norm_l(L);
    return round(wshl(L, shift));
}

// The first candidates of each codebook for the unquantised gains (pitch
// Q9, code Q2) and the predicted code gain (Q4): the codewords around their
// projections.
void preselect(const int16_t* best_gain, int& cand1, int& cand2, int16_t gcode0) {
    int32_t L_cfbg = L_mult(presel_slope1, best_gain[0]);
    int32_t L_acc = wadd(L_cfbg, presel_offset2 >> 15);
    int32_t L_preg = L_mult(extract_h(L_acc), gcode0);
    L_acc = wsub(wshl(best_gain[1], 7), L_preg);
    int32_t x = L_mult(extract_h(wshl(L_acc, 2)), presel_inverse);  // Q15

    L_acc = wsub(L_cfbg, presel_offset1 >> 10);
    int32_t L_tmp = L_mult(mult(extract_h(L_acc), gcode0), presel_slope2);
    L_preg = L_mult(presel_slope1, best_gain[1]);
    L_acc = wsub(L_tmp, L_preg >> 3);
    int32_t y = L_mult(extract_h(wshl(L_acc, 2)), presel_inverse);  // Q16

    // Thresholds times gcode0 in the scales of y (shift 3) and x (5).
    cand1 = 0;
    cand2 = 0;
    if (gcode0 > 0) {
        while (cand1 < 8 - first_candidates && y > (L_mult(g729_gain_thr1[cand1], gcode0) >> 3)) ++cand1;
        while (cand2 < 16 - second_candidates && x > (L_mult(g729_gain_thr2[cand2], gcode0) >> 5)) ++cand2;
    } else {
        while (cand1 < 8 - first_candidates && y < (L_mult(g729_gain_thr1[cand1], gcode0) >> 3)) ++cand1;
        while (cand2 < 16 - second_candidates && x < (L_mult(g729_gain_thr2[cand2], gcode0) >> 5)) ++cand2;
    }
}

// a * 2^-exp_a - b * 2^-exp_b (halved with `halve`) as a normalised
// mantissa with its exponent, for products with exponent entries.
int16_t difference(int32_t a, int exp_a, int32_t b, int exp_b, bool halve, int16_t& exp) {
    int h = halve ? 1 : 0;
    int32_t L;
    if (exp_a > exp_b) {
        L = wsub(L_shr(a, exp_a - exp_b + h), b >> h);
        exp = static_cast<int16_t>(exp_b - h);
    } else {
        L = wsub(a >> h, L_shr(b, exp_b - exp_a + h));
        exp = static_cast<int16_t>(exp_a - h);
    }
    int16_t shift = norm_l(L);
    exp = static_cast<int16_t>(exp + shift - 16);
    return extract_h(wshl(L, shift));
}

}  // namespace

void g729_taming_init() {
    for (int32_t& e : g729_current_state->L_exc_err) e = 0x4000;
}

bool g729_taming_test(int T0, int frac) {
    const int32_t* err = g729_current_state->L_exc_err;
    int t1 = frac > 0 ? T0 + 1 : T0;
    // The subframes (counted back, 40 samples each) the interpolated delay
    // reaches.
    int first = t1 - (g729_subframe_samples + 10);
    if (first < 0) first = 0;
    int zone1 = first / g729_subframe_samples, zone2 = (t1 + 8) / g729_subframe_samples;
    int32_t largest = -1;
    for (int i = zone2; i >= zone1; --i)
        if (err[i] > largest) largest = err[i];
    return largest > error_threshold;
}

void g729_taming_update(int16_t gain_pitch, int T0) {
    int32_t* err = g729_current_state->L_exc_err;
    // The error this subframe passes on: 1 + gain times the error of what it
    // repeats (Q14).
    auto propagated = [gain_pitch](int32_t e) {
        int16_t hi, lo;
        L_Extract(e, hi, lo);
        return wadd(0x4000, wshl(Mpy_32_16(hi, lo, gain_pitch), 1));
    };
    int32_t worst = -1;
    int n = T0 - g729_subframe_samples;
    if (n < 0) {
        // The delay repeats part of this subframe: twice through the gain.
        int32_t e = propagated(err[0]);
        if (e > worst) worst = e;
        e = propagated(e);
        if (e > worst) worst = e;
    } else {
        for (int i = n / g729_subframe_samples; i <= (T0 - 1) / g729_subframe_samples; ++i) {
            int32_t e = propagated(err[i]);
            if (e > worst) worst = e;
        }
    }
    for (int i = 3; i >= 1; --i) err[i] = err[i - 1];
    err[0] = worst;
}

void g729_gain_correlations(const int16_t* xn, const int16_t* y1, const int16_t* y2, int16_t* g_coeff,
                            int16_t* exp_coeff) {
    int16_t scaled[g729_subframe_samples];
    for (int i = 0; i < g729_subframe_samples; ++i) scaled[i] = static_cast<int16_t>(y2[i] >> 3);
    int16_t shift;
    g_coeff[2] = normalised_dot(scaled, scaled, shift);  // <y2,y2>, Q19
    exp_coeff[2] = static_cast<int16_t>(shift + 3);
    g_coeff[3] = negate(normalised_dot(xn, scaled, shift));  // -2<xn,y2>, Q10
    exp_coeff[3] = static_cast<int16_t>(shift - 6 - 1);
    g_coeff[4] = normalised_dot(y1, scaled, shift);  // 2<y1,y2>, Q10
    exp_coeff[4] = static_cast<int16_t>(shift - 6 - 1);
}

int g729_gain_quantise(const int16_t* code, const int16_t* g_coeff, const int16_t* exp_coeff, bool taming,
                       int16_t& gain_pitch, int16_t& gain_code) {
    int16_t* past_qua_en = g729_current_state->enc_past_qua_en;
    int16_t gcode0, exp_gcode0;
    g729_gain_predict(past_qua_en, code, g729_subframe_samples, gcode0, exp_gcode0);

    // The unquantised optimum of the two gains:
    //   denom = 4 c0 c2 - c4^2 (as its negated inverse),
    //   pitch = (2 c2 c1 - c3 c4) / -denom, code = (2 c0 c3 - c1 c4) / -denom.
    int16_t exp_denom;
    int16_t denom = difference(L_mult(g_coeff[0], g_coeff[2]), exp_coeff[0] + exp_coeff[2] + 1 - 2,
                               L_mult(g_coeff[4], g_coeff[4]), exp_coeff[4] + exp_coeff[4] + 1, false, exp_denom);
    // A zero (or negative) denominator gives an inverse of 0 and so best
    // gains of 0: the pre-selection then starts at the first codewords.
    int16_t inv_denom = negate(div_s(16384, denom));
    int exp_inv_denom = 14 + 15 - exp_denom;

    int16_t best_gain[2], exp_nume;
    int16_t nume = difference(L_mult(g_coeff[2], g_coeff[1]), exp_coeff[2] + exp_coeff[1],
                              L_mult(g_coeff[3], g_coeff[4]), exp_coeff[3] + exp_coeff[4] + 1, true, exp_nume);
    best_gain[0] = extract_h(L_shr(L_mult(nume, inv_denom), exp_nume + exp_inv_denom - (9 + 16 - 1)));
    if (taming && best_gain[0] > taming_best_pitch) best_gain[0] = taming_best_pitch;
    nume = difference(L_mult(g_coeff[0], g_coeff[3]), exp_coeff[0] + exp_coeff[3], L_mult(g_coeff[1], g_coeff[4]),
                      exp_coeff[1] + exp_coeff[4] + 1, true, exp_nume);
    best_gain[1] = extract_h(L_shr(L_mult(nume, inv_denom), exp_nume + exp_inv_denom - (2 + 16 - 1)));

    // gcode0 in Q4 for the pre-selection.
    int16_t gcode0_q4 = exp_gcode0 >= 4 ? shr(gcode0, exp_gcode0 - 4) : extract_h(L_shl(gcode0, 4 + 16 - exp_gcode0));
    int cand1, cand2;
    preselect(best_gain, cand1, cand2, gcode0_q4);

    // The distance of a pair from the terms c0 gp^2, c1 gp, c2 gc^2, c3 gc
    // and c4 gp gc, aligned to the smallest exponent in double precision.
    int16_t exp_min[5] = {
        static_cast<int16_t>(exp_coeff[0] + 13),
        static_cast<int16_t>(exp_coeff[1] + 14),
        static_cast<int16_t>(exp_coeff[2] + 2 * exp_gcode0 - 21),
        static_cast<int16_t>(exp_coeff[3] + exp_gcode0 - 3),
        static_cast<int16_t>(exp_coeff[4] + exp_gcode0 - 4),
    };
    int16_t e_min = exp_min[0];
    for (int i = 1; i < 5; ++i)
        if (exp_min[i] < e_min) e_min = exp_min[i];
    int16_t coeff[5], coeff_lo[5];
    for (int i = 0; i < 5; ++i) L_Extract(L_shr(L_deposit_h(g_coeff[i]), exp_min[i] - e_min), coeff[i], coeff_lo[i]);

    int32_t dist_min = max_32;
    int index1 = cand1, index2 = cand2;
    for (int i = cand1; i < cand1 + first_candidates; ++i)
        for (int j = cand2; j < cand2 + second_candidates; ++j) {
            int16_t g_pitch = add(g729_gbk1[i][0], g729_gbk2[j][0]);
            if (taming && g_pitch >= taming_pitch_limit) continue;
            int16_t g_code = mult(gcode0, low16((g729_gbk1[i][1] + g729_gbk2[j][1]) >> 1));
            int32_t d = Mpy_32_16(coeff[0], coeff_lo[0], mult(g_pitch, g_pitch));
            d = wadd(d, Mpy_32_16(coeff[1], coeff_lo[1], g_pitch));
            d = wadd(d, Mpy_32_16(coeff[2], coeff_lo[2], mult(g_code, g_code)));
            d = wadd(d, Mpy_32_16(coeff[3], coeff_lo[3], g_code));
            d = wadd(d, Mpy_32_16(coeff[4], coeff_lo[4], mult(g_code, g_pitch)));
            if (d < dist_min) {
                dist_min = d;
                index1 = i;
                index2 = j;
            }
        }

    gain_pitch = add(g729_gbk1[index1][0], g729_gbk2[index2][0]);
    int32_t L_gbk12 = g729_gbk1[index1][1] + g729_gbk2[index2][1];
    gain_code = extract_h(L_shl(L_mult(low16(L_gbk12 >> 1), gcode0), 4 - exp_gcode0));
    g729_gain_update(past_qua_en, L_gbk12);
    return g729_map1[index1] * 16 + g729_map2[index2];
}
