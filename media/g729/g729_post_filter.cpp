// The decoder's adaptive post-filter (pitch, formant and tilt filtering with
// automatic gain control) and its output high-pass filter
// (g729_decoder.h).
#include <cstring>

#include "media/g729/g729_arith.h"
#include "media/g729/g729_decoder.h"
#include "media/g729/g729_routines.h"
#include "media/g729/g729_state.h"

using namespace g729_arith;

namespace {

constexpr int16_t gamma2_pst = 18022, gamma1_pst = 22938;  // Q15: 0.55, 0.70
constexpr int16_t mu = 26214;                              // tilt factor 0.8 (Q15)
constexpr int16_t agc_fac = 29491, agc_fac1 = 3276;        // 0.9 and 1 - 0.9 (Q15)
constexpr int impulse_length = 22;

// 2 * the sum of x[i] * y[i] over n samples, low 32 bits.
int32_t dot2(const int16_t* x, const int16_t* y, int n) {
    uint32_t s = 0;
    for (int i = 0; i < n; ++i) s += static_cast<uint32_t>(x[i] * y[i]);
    return static_cast<int32_t>(s * 2);
}

// Long-term post-filter over one subframe's residual res2 (history before
// it) into res2_pst: the lag in t0_min .. t0_max with the greatest
// correlation of the scaled residual, applied when its prediction gain
// reaches 3 dB.
void pitch_post_filter(const int16_t* res2, const int16_t* scal_res2, int t0_min, int t0_max, int16_t* res2_pst) {
    int32_t cor_max = min_32;
    int t0 = t0_min;
    for (int t = t0_min; t <= t0_max; ++t) {
        int32_t cor = dot2(scal_res2, scal_res2 - t, g729_subframe_samples);
        if (cor > cor_max) {
            cor_max = cor;
            t0 = t;
        }
    }
    int32_t ener = wadd(dot2(scal_res2 - t0, scal_res2 - t0, g729_subframe_samples), 1);
    int32_t ener0 = wadd(dot2(scal_res2, scal_res2, g729_subframe_samples), 1);
    if (cor_max < 0) cor_max = 0;

    int32_t largest = cor_max;
    if (ener > largest) largest = ener;
    if (ener0 > largest) largest = ener0;
    int16_t n = norm_l(largest);
    int16_t cmax = round(L_shl(cor_max, n));
    int16_t en = round(L_shl(ener, n));
    int16_t en0 = round(L_shl(ener0, n));

    if (wsub(L_mult(cmax, cmax), L_mult(en, en0) >> 1) < 0) {
        memcpy(res2_pst, res2, sizeof(int16_t) * g729_subframe_samples);
        return;
    }
    int16_t g0, gain;
    if (cmax > en) {
        g0 = 21845;    // 1 / (1 + gamma_p)
        gain = 10923;  // gamma_p / (1 + gamma_p)
    } else {
        cmax = static_cast<int16_t>(cmax >> 2);
        en = static_cast<int16_t>(en >> 1);
        int16_t sum = add(cmax, en);
        if (sum > 0) {
            gain = div_s(cmax, sum);
            g0 = sub(32767, gain);
        } else {
            g0 = 32767;
            gain = 0;
        }
    }
    for (int j = 0; j < g729_subframe_samples; ++j) res2_pst[j] = add(mult(g0, res2[j]), mult(gain, res2[j - t0]));
}

// The tilt factor of the formant filter Ap3 / Ap4: 0.8 times the first
// normalised autocorrelation of its impulse response, 0 when not positive.
int16_t tilt_factor(const int16_t* Ap3, const int16_t* Ap4) {
    int16_t h[impulse_length] = {};
    memcpy(h, Ap3, sizeof(int16_t) * (g729_order + 1));
    int16_t zero_memory[g729_order] = {};
    g729_syn_filt(Ap4, h, h, impulse_length, zero_memory, false);
    int16_t temp1 = extract_h(dot2(h, h, impulse_length));
    int16_t temp2 = extract_h(dot2(h, h + 1, impulse_length - 1));
    if (temp2 <= 0) return 0;
    return div_s(mult(temp2, mu), temp1);
}

// First-order tilt compensation in place, with the filter memory mem_pre.
void tilt_compensate(int16_t* signal, int16_t k, int16_t& mem_pre) {
    int16_t last = signal[g729_subframe_samples - 1];
    for (int i = g729_subframe_samples - 1; i > 0; --i) signal[i] = sub(signal[i], mult(k, signal[i - 1]));
    signal[0] = sub(signal[0], mult(k, mem_pre));
    mem_pre = last;
}

// 2 * the energy of a subframe scaled down by 4.
int32_t scaled_energy(const int16_t* x) {
    uint32_t s = 0;
    for (int i = 0; i < g729_subframe_samples; ++i) {
        int v = x[i] >> 2;
        s += static_cast<uint32_t>(v * v);
    }
    return static_cast<int32_t>(s * 2);
}

// Scales the post-filtered subframe syn_pst to the energy of the unfiltered
// synthesis syn, with the gain smoothed from sample to sample.
void gain_control(const int16_t* syn, int16_t* syn_pst, int16_t& past_gain) {
    int32_t s = scaled_energy(syn_pst);
    if (s == 0) {
        past_gain = 0;
        return;
    }
    int16_t exp = sub(norm_l(s), 1);
    int16_t gain_out = round(L_shl(s, exp));
    s = scaled_energy(syn);
    int16_t g0 = 0;
    if (s != 0) {
        int16_t i = norm_l(s);
        int16_t gain_in = round(L_shl(s, i));
        exp = sub(exp, i);
        // g0 (Q12) = (1 - 0.9) * sqrt(gain_in / gain_out).
        int32_t r = L_shr(L_shl(div_s(gain_out, gain_in), 7), exp);
        g0 = mult(round(L_shl(g729_inv_sqrt(r), 9)), agc_fac1);
    }
    int16_t gain = past_gain;
    for (int i = 0; i < g729_subframe_samples; ++i) {
        gain = add(mult(gain, agc_fac), g0);
        syn_pst[i] = low16((syn_pst[i] * gain) >> 12);
    }
    past_gain = gain;
}

}  // namespace

void g729_post_filter_init() {
    g729_state& st = *g729_current_state;
    memset(st.res2_buf, 0, sizeof st.res2_buf);
    memset(st.scal_res2_buf, 0, sizeof st.scal_res2_buf);
    memset(st.mem_syn_pst, 0, sizeof st.mem_syn_pst);
}

void g729_post_filter(int16_t* syn, const int16_t* Az_4, const int16_t* T) {
    g729_state& st = *g729_current_state;
    int16_t* res2 = st.res2_buf + g729_res2_history;
    int16_t* scal_res2 = st.scal_res2_buf + g729_res2_history;
    int16_t syn_pst[g729_frame_samples];
    for (int s = 0; s < 2; ++s) {
        const int16_t* Az = Az_4 + s * (g729_order + 1);
        int t0_min = T[s] - 3;
        int t0_max = t0_min + 6;
        if (t0_max > g729_pitch_max) {
            t0_max = g729_pitch_max;
            t0_min = t0_max - 6;
        }
        int16_t Ap3[g729_order + 1], Ap4[g729_order + 1];
        g729_weight_az(Az, gamma2_pst, Ap3);
        g729_weight_az(Az, gamma1_pst, Ap4);

        g729_residual(Ap3, syn + s * g729_subframe_samples, res2, g729_subframe_samples);
        for (int j = 0; j < g729_subframe_samples; ++j) scal_res2[j] = static_cast<int16_t>(res2[j] >> 2);

        int16_t res2_pst[g729_subframe_samples];
        pitch_post_filter(res2, scal_res2, t0_min, t0_max, res2_pst);
        tilt_compensate(res2_pst, tilt_factor(Ap3, Ap4), st.mem_pre);
        g729_syn_filt(Ap4, res2_pst, syn_pst + s * g729_subframe_samples, g729_subframe_samples, st.mem_syn_pst, true);
        gain_control(syn + s * g729_subframe_samples, syn_pst + s * g729_subframe_samples, st.past_gain);

        memmove(st.res2_buf, st.res2_buf + g729_subframe_samples, sizeof(int16_t) * g729_res2_history);
        memmove(st.scal_res2_buf, st.scal_res2_buf + g729_subframe_samples, sizeof(int16_t) * g729_res2_history);
    }
    memcpy(syn - g729_order, syn + g729_frame_samples - g729_order, sizeof(int16_t) * g729_order);
    memcpy(syn, syn_pst, sizeof syn_pst);
}

void g729_post_process_init() { g729_current_state->post_process_memory = {}; }

void g729_post_process(int16_t* signal, int length) {
    g729_filter_memory& m = g729_current_state->post_process_memory;
    for (int i = 0; i < length; ++i) {
        int16_t x2 = m.x1;
        m.x1 = m.x0;
        m.x0 = signal[i];
        // Half the standard's sum: b = 7699, -15398, 7699 and a = 15836,
        // -7667 (Q13), the feedback in double precision.
        uint32_t acc = static_cast<uint32_t>(m.y1_hi * 15836) + static_cast<uint32_t>((m.y1_lo * 15836) >> 15) +
                       static_cast<uint32_t>(m.y2_hi * -7667) + static_cast<uint32_t>((m.y2_lo * -7667) >> 15) +
                       static_cast<uint32_t>(m.x0 * 7699) + static_cast<uint32_t>(m.x1 * -15398) +
                       static_cast<uint32_t>(x2 * 7699);
        auto a = static_cast<int32_t>(acc);
        // The doubled output, clipped to the 16-bit range (a wrapped sample
        // would be a full-scale click).
        int64_t out = (int64_t{a} * 16 + 0x8000) >> 16;
        signal[i] = static_cast<int16_t>(out > INT16_MAX ? INT16_MAX : out < INT16_MIN ? INT16_MIN : out);
        m.y2_hi = m.y1_hi;
        m.y2_lo = m.y1_lo;
        L_Extract(wshl(a, 3), m.y1_hi, m.y1_lo);
    }
}
