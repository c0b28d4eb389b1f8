// The G.729A encoder's frame sequence (g729_encoder.h).
#include "media/g729/g729_encoder.h"

#include <cstring>

#include "media/g729/g729_arith.h"
#include "media/g729/g729_routines.h"
#include "media/g729/g729_state.h"

using namespace g729_arith;

namespace {

constexpr int coefficients = g729_order + 1;
constexpr int16_t gamma1 = 24576;  // 0.75 (Q15): perceptual weighting

}  // namespace

void g729_encoder_init() {
    g729_state& st = *g729_current_state;
    memset(st.old_speech, 0, sizeof st.old_speech);
    memset(st.enc_old_exc, 0, sizeof(int16_t) * g729_exc_history);
    memset(st.old_wsp, 0, sizeof(int16_t) * g729_pitch_max);
    memset(st.mem_w0, 0, sizeof st.mem_w0);
    memset(st.mem_w, 0, sizeof st.mem_w);
    memset(st.mem_zero, 0, sizeof st.mem_zero);
    st.enc_sharp = g729_sharp_min;
    memcpy(st.lsp_old_q, st.enc_lsp_old, sizeof st.lsp_old_q);
    g729_lsp_predictor_reset();
    g729_taming_init();
}

void g729_encode_frame(int16_t* prm) {
    g729_state& st = *g729_current_state;
    int16_t* speech = st.old_speech + g729_speech_frame;
    int16_t* wsp = st.old_wsp + g729_wsp_frame;
    int16_t* exc = st.enc_old_exc + g729_exc_history;

    // LP analysis, LSP quantisation, interpolation and weighting.
    int16_t Aq_t[2 * coefficients], Ap_t[2 * coefficients];
    {
        int16_t r_h[coefficients], r_l[coefficients], rc[g729_order], A[coefficients];
        int16_t lsp_new[g729_order], lsp_new_q[g729_order];
        g729_autocorrelation(st.old_speech + g729_speech_window, r_h, r_l);
        g729_lag_window(r_h, r_l);
        g729_levinson(r_h, r_l, A, rc);
        g729_az_to_lsp(A, lsp_new, st.enc_lsp_old);
        g729_lsp_quantise(lsp_new, lsp_new_q, prm);
        // The filters used from here on come from the quantised LSPs, which the decoder can
        // rebuild; A itself serves only to find the LSPs.
        g729_interpolate_lpc(st.lsp_old_q, lsp_new_q, Aq_t);
        g729_weight_az(Aq_t, gamma1, Ap_t);
        g729_weight_az(Aq_t + coefficients, gamma1, Ap_t + coefficients);
        memcpy(st.enc_lsp_old, lsp_new, sizeof lsp_new);
        memcpy(st.lsp_old_q, lsp_new_q, sizeof lsp_new_q);
    }

    // The residual of both subframes; the weighted speech, the residual
    // through 1 / (A(z/g) (1 - 0.7 z^-1)) cut to order 10; the open-loop
    // pitch.
    for (int s = 0; s < 2; ++s) {
        const int16_t* Aq = Aq_t + s * coefficients;
        const int16_t* Ap = Ap_t + s * coefficients;
        // Until a subframe is coded, exc holds its LP residual, from which the target is computed
        // further down.
        g729_residual(Aq, speech + s * g729_subframe_samples, exc + s * g729_subframe_samples, g729_subframe_samples);
        int16_t Ap1[coefficients];
        Ap1[0] = 4096;
        for (int i = 1; i <= g729_order; ++i) Ap1[i] = sub(Ap[i], mult(Ap[i - 1], 22938));
        g729_syn_filt(Ap1, exc + s * g729_subframe_samples, wsp + s * g729_subframe_samples, g729_subframe_samples,
                      st.mem_w, true);
    }
    int T_op = g729_open_loop_pitch(wsp);
    // The range stays 7 lags wide at the limits: with T_op 142 and an upper limit of 143, 139 to
    // 145 becomes 137 to 143.
    int t0_min = T_op - 3;
    if (t0_min < g729_pitch_min) t0_min = g729_pitch_min;
    int t0_max = t0_min + 6;
    if (t0_max > g729_pitch_max) {
        t0_max = g729_pitch_max;
        t0_min = t0_max - 6;
    }

    // g729_lsp_quantise has filled words 0 and 1; the first subframe adds five words and the
    // second four, as it has no parity.
    int16_t* out = prm + 2;
    for (int s = 0; s < 2; ++s) {
        const int16_t* Ap = Ap_t + s * coefficients;
        int16_t* sub_exc = exc + s * g729_subframe_samples;
        bool first = s == 0;

        // Impulse response of the weighted synthesis filter, and the target.
        int16_t h1[g729_subframe_samples] = {4096};
        // h1 is at once input, output and, from h1 + 1, the ten zeros of filter memory. This works
        // because g729_syn_filt copies the memory first and builds its output in its own buffer
        // before writing y.
        g729_syn_filt(Ap, h1, h1, g729_subframe_samples, h1 + 1, false);
        int16_t xn[g729_subframe_samples];
        // The target must be computed before the pitch search, which overwrites the residual in
        // sub_exc with the adaptive codebook vector. mem_w0 is left alone here; the end of the
        // loop sets it.
        g729_syn_filt(Ap, sub_exc, xn, g729_subframe_samples, st.mem_w0, false);

        // Adaptive codebook.
        int16_t frac;
        int T0 = g729_closed_loop_pitch(sub_exc, xn, h1, t0_min, t0_max, first, frac);
        int index = g729_encode_lag(T0, frac, t0_min, t0_max, first);
        *out++ = static_cast<int16_t>(index);
        if (first) *out++ = static_cast<int16_t>(g729_pitch_parity(index));

        int16_t y1[g729_subframe_samples], g_coeff[4];
        // mem_zero stays zero because update is false, so y1 is the response to this vector alone.
        g729_syn_filt(Ap, sub_exc, y1, g729_subframe_samples, st.mem_zero, false);
        int16_t gain_pitch = g729_pitch_gain(xn, y1, g_coeff);
        bool taming = g729_taming_test(T0, frac);
        // The cap comes before xn2 is formed, so the fixed codebook search works against the
        // limited pitch contribution.
        if (taming && gain_pitch > 15564) gain_pitch = 15564;  // 0.95 (Q14)
        int16_t xn2[g729_subframe_samples];
        for (int i = 0; i < g729_subframe_samples; ++i)
            xn2[i] = sub(xn[i], static_cast<int16_t>((y1[i] * gain_pitch) >> 14));

        // Fixed codebook.
        int16_t code[g729_subframe_samples], y2[g729_subframe_samples], signs;
        *out++ = static_cast<int16_t>(g729_algebraic_search(xn2, h1, T0, st.enc_sharp, code, y2, signs));
        *out++ = signs;

        // Gains.
        int16_t coeff[5] = {g_coeff[0], negate(g_coeff[2])};
        // The exponents change sign for the quantiser, and the extra 1 together with the negated
        // mantissa turns <xn,y1> into -2<xn,y1>.
        int16_t exp_coeff[5] = {negate(g_coeff[1]), static_cast<int16_t>(-(g_coeff[3] + 1))};
        g729_gain_correlations(xn, y1, y2, coeff, exp_coeff);
        int16_t gain_code;
        *out++ = static_cast<int16_t>(g729_gain_quantise(code, coeff, exp_coeff, taming, gain_pitch, gain_code));

        // g729_gain_quantise has replaced gain_pitch by its quantised value, the one the decoder
        // also has, so everything below must use it. The new sharpening takes effect in the next
        // subframe, as in g729_decode_frame.
        st.enc_sharp = gain_pitch > g729_sharp_max   ? g729_sharp_max
                       : gain_pitch < g729_sharp_min ? g729_sharp_min
                                                     : gain_pitch;
        for (int i = 0; i < g729_subframe_samples; ++i) {
            // This must match the sum in g729_decode_frame bit for bit, wrap-around included, or
            // the two excitation histories drift apart.
            uint32_t L = static_cast<uint32_t>(sub_exc[i] * gain_pitch) + static_cast<uint32_t>(code[i] * gain_code);
            sub_exc[i] = static_cast<int16_t>(static_cast<int32_t>(L * 4 + 0x8000) >> 16);
        }
        g729_taming_update(gain_pitch, T0);
        // The target memory: what the filtered excitation leaves of the
        // target at the end of the subframe.
        for (int i = g729_subframe_samples - g729_order, j = 0; i < g729_subframe_samples; ++i, ++j) {
            // y1 times a Q14 gain needs a shift of 14, y2 in Q12 times a Q1 gain one of 13. With
            // y1 1000 at 8192 and y2 4096 at 200 the parts are 500 and 100, so a target of 700
            // leaves 100.
            int16_t pitch_part = static_cast<int16_t>((y1[i] * gain_pitch) >> 14);
            int16_t code_part = static_cast<int16_t>((y2[i] * gain_code) >> 13);
            st.mem_w0[j] = sub(xn[i], add(pitch_part, code_part));
        }
    }

    // Each history kept is longer than the frame it moves by, so source and destination overlap
    // and memcpy would not do.
    memmove(st.old_speech, st.old_speech + g729_frame_samples,
            sizeof(int16_t) * (g729_speech_length - g729_frame_samples));
    memmove(st.old_wsp, st.old_wsp + g729_frame_samples, sizeof(int16_t) * g729_pitch_max);
    memmove(st.enc_old_exc, st.enc_old_exc + g729_frame_samples, sizeof(int16_t) * g729_exc_history);
}
