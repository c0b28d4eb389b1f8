// The G.729A decoder proper (g729_decoder.h): LSP decoding, pitch lags,
// fixed codebook, gains, excitation and synthesis of one frame.
#include "media/g729/g729_decoder.h"

#include <cstring>

#include "media/g729/g729_arith.h"
#include "media/g729/g729_routines.h"
#include "media/g729/g729_state.h"
#include "media/g729/g729_tables.h"

using namespace g729_arith;

namespace {

// Where each subframe's parameters sit in parm (word 4 is the parity flag).
struct subframe_words {
    int pitch, positions, signs, gain;
};
// The encoder counts the same words from 0, so its first pitch index, prm[2], is word 3 here.
constexpr subframe_words subframe_word[2] = {{3, 5, 6, 7}, {8, 9, 10, 11}};

}  // namespace

void g729_lsp_decoder_reset() {
    g729_state& st = *g729_current_state;
    for (auto& row : st.dec_freq_prev) memcpy(row, g729_freq_prev_reset, sizeof row);
    memcpy(st.prev_lsp, g729_freq_prev_reset, sizeof st.prev_lsp);
    st.prev_ma = 0;
}

void g729_decoder_init() {
    g729_state& st = *g729_current_state;
    memset(st.dec_old_exc, 0, sizeof(int16_t) * g729_exc_history);
    memset(st.mem_syn, 0, sizeof st.mem_syn);
    st.dec_sharp = g729_sharp_min;
    st.old_T0 = 60;
    st.gain_code = 0;
    st.gain_pitch = 0;
    g729_lsp_decoder_reset();
}

void g729_lsp_dequantise(const int16_t* words, int16_t* lsf_q) {
    g729_state& st = *g729_current_state;
    // Word 0 holds the predictor choice in bit 7 above a 7-bit index, word 1 two 5-bit indexes:
    // 0x85 gives mode 1 and code0 5, 0x43 gives code1 2 and code2 3.
    int mode = (words[0] >> 7) & 1;
    int code0 = words[0] & 0x7f;
    int code1 = (words[1] >> 5) & 0x1f;
    int code2 = words[1] & 0x1f;
    g729_lsp_get_quant(g729_lspcb1, g729_lspcb2, code0, code1, code2, g729_fg[mode], st.dec_freq_prev, lsf_q,
                       g729_fg_sum[mode]);
    // The values kept here are LSFs, copied before g729_decode_lsp turns them into LSPs.
    memcpy(st.prev_lsp, lsf_q, sizeof st.prev_lsp);
    st.prev_ma = static_cast<int16_t>(mode);
}

void g729_decode_lsp(const int16_t* words, int16_t* lsp_new) {
    int16_t lsf_q[g729_order];
    g729_lsp_dequantise(words, lsf_q);
    g729_lsf_to_lsp(lsf_q, lsp_new);
}

void g729_decode_lag(int index, bool first_subframe, int16_t& T0, int16_t& frac) {
    if (first_subframe) {
        if (index < 197) {
            // Multiplying by 10923 and shifting by 15 divides by 3. Index 0 gives T0 19 and frac
            // 1, index 196 gives 85 and -1; from 197 on the lags are whole, starting at 85.
            T0 = static_cast<int16_t>((((index + 2) * 10923) >> 15) + 19);
            frac = static_cast<int16_t>(index - 3 * T0 + 58);
        } else {
            T0 = static_cast<int16_t>(index - 112);
            frac = 0;
        }
        return;
    }
    // On entry T0 still holds the first subframe's lag. With T0 60 the base is 55: index 0 gives i
    // -1, so lag 54 and frac 1, and index 31 gives lag 65 and frac -1.
    int T0_min = T0 - 5;
    if (T0_min < g729_pitch_min) T0_min = g729_pitch_min;
    if (T0_min + 9 > g729_pitch_max) T0_min = g729_pitch_max - 9;
    int i = (((index + 2) * 10923) >> 15) - 1;
    T0 = static_cast<int16_t>(i + T0_min);
    frac = static_cast<int16_t>(index - 2 - 3 * i);
}

void g729_decode_pulses(int signs, int positions, int16_t* code) {
    memset(code, 0, sizeof(int16_t) * g729_subframe_samples);
    // Each pulse has its own positions, spaced 5 apart, so two pulses never share a sample. Bit 9
    // moves the fourth pulse between the tracks starting at 3 and 4; the masks keep the largest
    // position at 7 * 5 + 4 = 39.
    int pos[4] = {
        (positions & 7) * 5,
        ((positions >> 3) & 7) * 5 + 1,
        ((positions >> 6) & 7) * 5 + 2,
        ((positions >> 10) & 7) * 5 + 3 + ((positions >> 9) & 1),
    };
    for (int k = 0; k < 4; ++k) code[pos[k]] = (signs >> k) & 1 ? 8191 : -8192;
}

void g729_decode_gains(int index, const int16_t* code, int16_t& gain_pitch, int16_t& gain_code) {
    g729_state& st = *g729_current_state;
    int index1 = g729_imap1[(index >> 4) & 7];
    int index2 = g729_imap2[index & 15];
    gain_pitch = add(g729_gbk1[index1][0], g729_gbk2[index2][0]);
    int16_t gcode0, exp_gcode0;
    // The prediction must read the past values before g729_gain_update enters this subframe's.
    g729_gain_predict(st.dec_past_qua_en, code, g729_subframe_samples, gcode0, exp_gcode0);
    int32_t L_gbk12 = g729_gbk1[index1][1] + g729_gbk2[index2][1];
    // The sum of two words can need 17 bits; halving it first makes it fit a word again.
    int32_t L_acc = L_mult(low16(L_gbk12 >> 1), gcode0);
    L_acc = L_shl(L_acc, 4 - exp_gcode0);
    gain_code = extract_h(L_acc);
    g729_gain_update(st.dec_past_qua_en, L_gbk12);
}

void g729_decode_frame(const int16_t* parm, int16_t* synth, int16_t* A_t, int16_t* T2) {
    g729_state& st = *g729_current_state;
    int16_t lsp_new[g729_order];
    g729_decode_lsp(parm + 1, lsp_new);
    g729_interpolate_lpc(st.dec_lsp_old, lsp_new, A_t);
    memcpy(st.dec_lsp_old, lsp_new, sizeof lsp_new);

    int16_t* exc = st.dec_old_exc + g729_exc_history;
    int16_t T0 = 0, frac = 0;
    for (int s = 0; s < 2; ++s) {
        const subframe_words& w = subframe_word[s];
        int16_t* sub_exc = exc + s * g729_subframe_samples;

        g729_decode_lag(parm[w.pitch], s == 0, T0, frac);
        st.old_T0 = T0;
        T2[s] = T0;
        g729_pred_lt_3(sub_exc, T0, frac, g729_subframe_samples);

        int16_t code[g729_subframe_samples];
        g729_decode_pulses(parm[w.signs], parm[w.positions], code);
        // The sharpening comes from the previous subframe's gain, doubled from Q14 to Q15 for
        // mult. The loop below runs upwards so that short lags repeat: with T0 19, code[38] takes
        // in code[19], which already contains code[0]. Lags of 40 or more leave the vector alone.
        int16_t sharp2 = low16(st.dec_sharp * 2);
        for (int i = T0; i < g729_subframe_samples; ++i) code[i] = add(code[i], mult(code[i - T0], sharp2));

        g729_decode_gains(parm[w.gain], code, st.gain_pitch, st.gain_code);
        st.dec_sharp = st.gain_pitch > g729_sharp_max   ? g729_sharp_max
                       : st.gain_pitch < g729_sharp_min ? g729_sharp_min
                                                        : st.gain_pitch;

        for (int i = 0; i < g729_subframe_samples; ++i) {
            // Q0 times Q14 and Q13 times Q1 are both Q14; times 4 makes Q16, whose upper word is
            // the rounded sample. An excitation of 100 at gain 16384 plus a pulse of 8191 at code
            // gain 200 gives 200.
            uint32_t L =
                static_cast<uint32_t>(sub_exc[i] * st.gain_pitch) + static_cast<uint32_t>(code[i] * st.gain_code);
            sub_exc[i] = static_cast<int16_t>(static_cast<int32_t>(L * 4 + 0x8000) >> 16);
        }
        int16_t* sub_synth = synth + s * g729_subframe_samples;
        g729_syn_filt(A_t + s * (g729_order + 1), sub_exc, sub_synth, g729_subframe_samples, st.mem_syn, false);
        // The memory is taken before the post-filter rewrites synth in place, so the next subframe
        // continues from the plain synthesis.
        memcpy(st.mem_syn, sub_synth + g729_subframe_samples - g729_order, sizeof st.mem_syn);
    }
    memmove(st.dec_old_exc, st.dec_old_exc + g729_frame_samples, sizeof(int16_t) * g729_exc_history);
}
