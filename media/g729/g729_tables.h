// The tables of the G.729A codec (ITU-T G.729 and its Annex A).
//
// Qn means n fraction bits.  The codebooks are trained figures of the
// standard.  The function tables are computed from their defining functions
// and rounded to nearest (a value of 32768 is held as 32767); the table test
// recomputes them.
#pragma once

#include <cstdint>

// First and second stage of the LSF vector quantiser (Q13).
extern const int16_t g729_lspcb1[128][10];
extern const int16_t g729_lspcb2[32][10];
// The two MA predictors of the LSF quantiser (Q15), 1 - sum of each
// predictor (Q15) and its inverse (Q12).
extern const int16_t g729_fg[2][4][10];
extern const int16_t g729_fg_sum[2][10];
extern const int16_t g729_fg_sum_inv[2][10];
// The LSF vector the MA memory starts from: about pi * (j + 1) / 11 (Q13).
extern const int16_t g729_freq_prev_reset[10];
// Gain codebooks: pitch gain (Q14) and code-gain correction (Q13); the
// correction column is held at Q12 resolution (even values), which is all
// the decoder's half-sum of the two columns uses.
extern const int16_t g729_gbk1[8][2];
extern const int16_t g729_gbk2[16][2];
// Index maps of the gain codebooks: map from codebook row to sent index,
// imap from sent index to codebook row.
extern const int16_t g729_map1[8];
extern const int16_t g729_imap1[8];
extern const int16_t g729_map2[16];
extern const int16_t g729_imap2[16];
// Interpolation filter of the 1/3-sample fractional pitch (Q15).
extern const int16_t g729_inter_3l[31];
// MA prediction of the code-gain energy: 0.68, 0.58, 0.34, 0.19 (Q13).
extern const int16_t g729_pred[4];
// 2^(i/32) (Q14).
extern const int16_t g729_tabpow[33];
// log2(1 + i/32) times 32767.
extern const int16_t g729_tablog[33];
// 1 / sqrt((i + 16) / 64) (Q14).
extern const int16_t g729_tabsqr[49];
// cos(i * pi / 64) (Q15) and the step to the next entry
// (cos((i + 1) * pi / 64) - cos(i * pi / 64), Q19).
extern const int16_t g729_table2[64];
extern const int16_t g729_slope_cos[64];

// The encoder's tables.
// The LP analysis window: a half Hamming window of 200 samples and a
// quarter cosine of 40 (Q15).
extern const int16_t g729_hamwindow[240];
// The lag window exp(-0.5 (2 pi 60 k / 8000)^2) for k = 1 ... 10, divided
// by 1.0001 (the white-noise correction of r[0]), as a double-precision
// Q31 value (hi, lo); computed in single precision and truncated, as the
// standard's table is.
extern const int16_t g729_lag_h[10];
extern const int16_t g729_lag_l[10];
// The search grid of the LSP roots: cos(i * pi / 50) (Q15), the two ends
// held at +-32760.
extern const int16_t g729_grid[51];
// LSP to LSF: 2^20 / (c(i + 1) - c(i)) with c(i) = cos(i * pi / 64) (Q15,
// unbounded), the inverse slope of each step of g729_table2.
extern const int16_t g729_slope_acos[64];
// Pre-selection of the gain codebooks: the thresholds of the first (Q14)
// and second (Q15) codebook along their projections, which the standard
// fixes by figures.
extern const int16_t g729_gain_thr1[4];
extern const int16_t g729_gain_thr2[8];
