// The encoder's LSP quantiser (g729_encoder.h): LSPs to LSFs, the weights of
// the LSF distance, and for each of the two MA predictors a first-stage
// search over 128 vectors and weighted second-stage searches over 32 for the
// lower and upper five coefficients; the predictor with the smaller
// weighted distortion wins.
#include <cstring>

#include "media/g729/g729_arith.h"
#include "media/g729/g729_encoder.h"
#include "media/g729/g729_routines.h"
#include "media/g729/g729_state.h"
#include "media/g729/g729_tables.h"

using namespace g729_arith;

namespace {

// The weights of the LSF distance: larger where neighbouring LSFs are close
// (a formant), 1.2 times on coefficients 4 and 5, normalised by the shift
// that brings the largest to 15 bits.
void lsf_weights(const int16_t* lsf, int16_t* w) {
    int16_t gap[g729_order];
    gap[0] = sub(lsf[1], 9221);  // 0.04 pi + 1.0 (Q13)
    for (int i = 1; i < g729_order - 1; ++i) gap[i] = sub(sub(lsf[i + 1], lsf[i - 1]), 8192);
    gap[g729_order - 1] = sub(15485, lsf[g729_order - 2]);  // 0.92 pi - 1.0
    for (int i = 0; i < g729_order; ++i) {
        if (gap[i] > 0) {
            w[i] = 2048;
        } else {
            // 1 + 10 gap^2 (Q11).
            int16_t sq = extract_h(wshl(L_mult(gap[i], gap[i]), 2));
            w[i] = add(extract_h(wshl(L_mult(sq, 20480), 2)), 2048);
        }
    }
    w[4] = extract_h(wshl(L_mult(w[4], 19661), 1));
    w[5] = extract_h(wshl(L_mult(w[5], 19661), 1));
    int16_t largest = 0;
    for (int i = 0; i < g729_order; ++i)
        if (w[i] > largest) largest = w[i];
    int16_t shift = norm_s(largest);
    for (int i = 0; i < g729_order; ++i) w[i] = shl(w[i], shift);
}

// The first-stage vector nearest to the target (plain squared distance);
// the first of equal distance wins.
int first_stage(const int16_t* target) {
    int best = 0;
    int32_t best_distance = max_32;
    for (int i = 0; i < 128; ++i) {
        uint32_t d = 0;
        for (int j = 0; j < g729_order; ++j) {
            int16_t diff = sub(target[j], g729_lspcb1[i][j]);
            d += static_cast<uint32_t>(diff * diff);
        }
        auto distance = static_cast<int32_t>(d * 2);
        if (distance < best_distance) {
            best_distance = distance;
            best = i;
        }
    }
    return best;
}

// The second-stage vector that best completes coefficients from ... to - 1
// of the first-stage vector `first`, by weighted distance.
int second_stage(const int16_t* target, const int16_t* first, const int16_t* w, int from, int to) {
    int16_t rest[g729_order];
    for (int j = from; j < to; ++j) rest[j] = sub(target[j], first[j]);
    int best = 0;
    int32_t best_distance = max_32;
    for (int k = 0; k < 32; ++k) {
        uint32_t d = 0;
        for (int j = from; j < to; ++j) {
            int16_t diff = sub(rest[j], g729_lspcb2[k][j]);
            d += static_cast<uint32_t>(mult(w[j], diff) * diff);
        }
        auto distance = static_cast<int32_t>(d * 2);
        if (distance < best_distance) {
            best_distance = distance;
            best = k;
        }
    }
    return best;
}

// The weighted distortion of the candidate LSF vector buf against the
// target, through the predictor's fg_sum.
int32_t distortion(const int16_t* w, const int16_t* buf, const int16_t* target, const int16_t* fg_sum) {
    uint32_t d = 0;
    for (int j = 0; j < g729_order; ++j) {
        int16_t diff = mult(sub(buf[j], target[j]), fg_sum[j]);
        int16_t weighted = extract_h(wshl(L_mult(w[j], diff), 4));
        d += static_cast<uint32_t>(weighted * diff);
    }
    return static_cast<int32_t>(d * 2);
}

}  // namespace

void g729_lsp_predictor_reset() {
    for (auto& row : g729_current_state->enc_freq_prev) memcpy(row, g729_freq_prev_reset, sizeof row);
}

void g729_lsp_to_lsf(const int16_t* lsp, int16_t* lsf) {
    int ind = 63;
    for (int i = g729_order - 1; i >= 0; --i) {
        // The table entry just above lsp[i], searching down from the last.
        while (g729_table2[ind] < lsp[i]) {
            --ind;
            if (ind <= 0) break;
        }
        int16_t offset = sub(lsp[i], g729_table2[ind]);
        // acos(lsp) = ind * 512 + slope * offset (Q15 of pi), then Q13 rad.
        int16_t freq = add(static_cast<int16_t>(ind * 512), extract_l(L_mult(g729_slope_acos[ind], offset) >> 12));
        lsf[i] = mult(freq, 25736);
    }
}

void g729_lsp_select(const int16_t* lsf, const int16_t* w, int16_t* lsf_q, int16_t* words) {
    g729_state& st = *g729_current_state;
    int cand[2], index1[2], index2[2];
    int32_t dist[2];
    for (int mode = 0; mode < 2; ++mode) {
        int16_t target[g729_order], buf[g729_order];
        g729_lsp_prev_extract(lsf, target, g729_fg[mode], st.enc_freq_prev, g729_fg_sum_inv[mode]);
        cand[mode] = first_stage(target);
        const int16_t* first = g729_lspcb1[cand[mode]];
        index1[mode] = second_stage(target, first, w, 0, 5);
        index2[mode] = second_stage(target, first, w, 5, g729_order);
        for (int j = 0; j < 5; ++j) buf[j] = add(first[j], g729_lspcb2[index1[mode]][j]);
        for (int j = 5; j < g729_order; ++j) buf[j] = add(first[j], g729_lspcb2[index2[mode]][j]);
        g729_lsp_expand(buf, 10);
        g729_lsp_expand(buf, 5);
        dist[mode] = distortion(w, buf, target, g729_fg_sum[mode]);
    }
    int mode = dist[1] < dist[0] ? 1 : 0;
    words[0] = static_cast<int16_t>(mode << 7 | cand[mode]);
    words[1] = static_cast<int16_t>(index1[mode] << 5 | index2[mode]);
    g729_lsp_get_quant(g729_lspcb1, g729_lspcb2, cand[mode], index1[mode], index2[mode], g729_fg[mode],
                       st.enc_freq_prev, lsf_q, g729_fg_sum[mode]);
}

void g729_lsp_quantise(const int16_t* lsp, int16_t* lsp_q, int16_t* words) {
    int16_t lsf[g729_order], weights[g729_order], lsf_q[g729_order];
    g729_lsp_to_lsf(lsp, lsf);
    lsf_weights(lsf, weights);
    g729_lsp_select(lsf, weights, lsf_q, words);
    g729_lsf_to_lsp(lsf_q, lsp_q);
}
