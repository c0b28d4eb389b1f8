// Signal-processing routines that the G.729A encoder and decoder share:
// logarithm, power and inverse square root by table, the LP filters, the
// LSP/LSF conversions with the MA predictor of the LSF quantiser, the
// code-gain predictor and the fractional pitch interpolation.
//
// They compute in the codec's arithmetic (g729_arith.h): 32-bit sums keep
// their low 32 bits, a result stored in a word its low 16 bits.  Apart from
// the arrays passed in they keep no state and allocate nothing; none touches
// the current record.  Arrays of LP coefficients hold 11 words (Q12, a[0] =
// 4096); LSPs are Q15 cosines, LSFs Q13 frequencies.
#pragma once

#include <cstdint>

// 2^(exponent + fraction / 32768) for fraction 0 ... 32767 and exponent up
// to 30, by table.
int32_t g729_pow2(int16_t exponent, int16_t fraction);
// Base-2 logarithm of L as exponent and fraction (Q15); (0, 0) for L <= 0.
void g729_log2(int32_t L, int16_t& exponent, int16_t& fraction);
// 1 / sqrt(L) in Q30; 2^30 - 1 for L <= 0.
int32_t g729_inv_sqrt(int32_t L);

// y[0 .. n-1] = x filtered by A(z); reads x[-10 .. n-1].  Both filters clip
// their output samples to the 16-bit range.
void g729_residual(const int16_t* a, const int16_t* x, int16_t* y, int n);
// y[0 .. n-1] = x filtered by 1 / A(z) from the 10 words of filter memory;
// with `update` the memory receives the last 10 outputs.  x and y may be
// the same array.  n is at most 80.
void g729_syn_filt(const int16_t* a, const int16_t* x, int16_t* y, int n, int16_t* mem, bool update);
// ap[i] = a[i] * gamma^i.
void g729_weight_az(const int16_t* a, int16_t gamma, int16_t* ap);
// Writes the adaptive codebook vector over exc[0 .. n-1]: the past
// excitation at delay T0 + frac / 3 (frac -1, 0 or 1), read from exc[-T0-10]
// on.
void g729_pred_lt_3(int16_t* exc, int T0, int frac, int n);

// The predicted code gain of a code vector: gcode0 with exponent
// exp_gcode0, from the past quantised energies (Q10).
void g729_gain_predict(const int16_t* past_qua_en, const int16_t* code, int n, int16_t& gcode0, int16_t& exp_gcode0);
// Shifts the past quantised energies and enters the energy of the code-gain
// correction L_gbk12 (Q13).
void g729_gain_update(int16_t* past_qua_en, int32_t L_gbk12);

// LSFs (Q13) to LSPs (Q15) by the cosine table.
void g729_lsf_to_lsp(const int16_t* lsf, int16_t* lsp);
// LSPs to the LP filter a[0 .. 10].
void g729_lsp_to_az(const int16_t* lsp, int16_t* a);
// The LP filters of both subframes: the first from the mean of the old and
// new LSPs, the second from the new ones.
void g729_interpolate_lpc(const int16_t* lsp_old, const int16_t* lsp_new, int16_t* Az);

// Tables and memories of ten-word rows (codebooks, MA predictors, MA memory).
using g729_rows = const int16_t (*)[10];
using g729_rows_out = int16_t (*)[10];

// The LSF residual that the MA predictor fg with memory freq_prev leaves of
// lsp (the encoder's target; also the standard's erasure update).
void g729_lsp_prev_extract(const int16_t* lsp, int16_t* lsp_ele, g729_rows fg, g729_rows freq_prev,
                           const int16_t* fg_sum_inv);
// Shifts the MA memory by one frame and enters lsp_ele.
void g729_lsp_prev_update(const int16_t* lsp_ele, g729_rows_out freq_prev);
// Moves each pair of neighbouring LSFs (Q13), from the first pair to the
// last, apart by half their shortfall when they are closer than `gap`.
void g729_lsp_expand(int16_t* buf, int16_t gap);
// The quantised LSFs of codebook indexes code0 (first stage), code1 and
// code2 (second stage, lower and upper five), composed with MA predictor
// fg; updates freq_prev and keeps the result ordered and spaced:
// lspq[0] >= 40, at least 321 between neighbours up to lspq[9] <= 25681.
void g729_lsp_get_quant(g729_rows lspcb1, g729_rows lspcb2, int code0, int code1, int code2, g729_rows fg,
                        g729_rows_out freq_prev, int16_t* lspq, const int16_t* fg_sum);
