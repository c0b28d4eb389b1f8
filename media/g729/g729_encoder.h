// The G.729A encoder: 80 pre-processed samples (10 ms) to the 11 parameters
// of one frame, following the standard's reference encoder step by step
// with its constants and tables.
//
// Every routine works on the record `g729_current_state` points to
// (g729_state.h).  The arithmetic is the codec's (g729_arith.h): sums wrap,
// and saturation with the overflow indication remains only where the
// encoder needs it (the open-loop pitch energy, the Chebyshev values of the
// LSP search, the pitch gain, the code gain of the gain pre-selection).  The
// algebraic codebook search applies the pulse signs to its correlation
// matrix by exact negation.  The bitstream can therefore differ from the
// reference encoder's; it is a valid G.729 Annex A bitstream.
//
// There is no voice activity detection or discontinuous transmission
// (Annex B): every frame is a full speech frame.  No routine allocates; the
// 616-word correlation matrix and the other scratch vectors of a frame live
// on the stack.
#pragma once

#include <cstdint>

// Sets up the encoder half of the current record (speech, weighted speech
// and excitation histories, filter memories, sharpening, quantised LSPs,
// LSF predictor, taming energies).  g729_init calls it after it has set the
// LSPs, the gain predictor, the last stable LP filter and the input filter.
void g729_encoder_init();
// Codes the frame held in the record's speech buffer (the caller has put
// the 80 new samples at its new-speech position and filtered them with
// g729_pre_process) into the 11 parameter words, and advances every history
// by one frame.
void g729_encode_frame(int16_t* prm);

// The steps of g729_encode_frame.

// LP analysis: the windowed autocorrelation r[0 .. 10] of the 240-sample
// window, normalised, as double-precision (hi, lo) values; the lag window;
// the Levinson-Durbin recursion to A(z) (Q12) and the first two reflection
// coefficients, falling back on the last stable filter; A(z) to LSPs, or the
// previous LSPs when fewer than 10 roots are found.
void g729_autocorrelation(const int16_t* x, int16_t* r_h, int16_t* r_l);
void g729_lag_window(int16_t* r_h, int16_t* r_l);
void g729_levinson(const int16_t* r_h, const int16_t* r_l, int16_t* A, int16_t* rc);
void g729_az_to_lsp(const int16_t* a, int16_t* lsp, const int16_t* old_lsp);

// LSP quantisation: LSPs (Q15) to quantised LSPs and parameter words 0 and
// 1; updates the encoder's LSF predictor memory.
void g729_lsp_quantise(const int16_t* lsp, int16_t* lsp_q, int16_t* words);
// The selection of g729_lsp_quantise on LSFs (Q13) with their weights.
void g729_lsp_select(const int16_t* lsf, const int16_t* weights, int16_t* lsf_q, int16_t* words);
// LSPs (Q15) to LSFs (Q13).
void g729_lsp_to_lsf(const int16_t* lsp, int16_t* lsf);

// The open-loop pitch delay (20 ... 143) of the weighted speech wsp[0 .. 79]
// (with its 143 samples of history).
int g729_open_loop_pitch(const int16_t* wsp);
// Correlation of the target xn with the impulse response h, scaled so that
// the largest magnitude fits in 13 bits.
void g729_target_correlation(const int16_t* h, const int16_t* xn, int16_t* d);
// The closed-loop fractional pitch delay in t0_min ... t0_max of one
// subframe; leaves the adaptive codebook vector of the chosen delay in
// exc[0 .. 39] and returns the integer delay with its fraction in `frac`.
int g729_closed_loop_pitch(int16_t* exc, const int16_t* xn, const int16_t* h, int t0_min, int t0_max,
                           bool first_subframe, int16_t& frac);
// The pitch delay index of a subframe; for the first it also sets the
// second subframe's search range t0_min ... t0_max.
int g729_encode_lag(int T0, int frac, int& t0_min, int& t0_max, bool first_subframe);
// The parity bit of a first-subframe delay index.
int g729_pitch_parity(int index);
// The pitch gain (Q14, 0 ... 1.2) of the filtered adaptive vector y1 for
// the target xn; g_coeff receives <y1,y1> and <xn,y1> as mantissas with
// exponent entries for the gain quantiser.
int16_t g729_pitch_gain(const int16_t* xn, const int16_t* y1, int16_t* g_coeff);

// The algebraic codebook: sharpens h (delays below 40), searches the four
// pulses for the target xn and gives the code vector (Q13, sharpened), its
// filtered version y2 (Q12), the sign word and the position word.
int g729_algebraic_search(const int16_t* xn, int16_t* h, int T0, int16_t sharp, int16_t* code, int16_t* y2,
                          int16_t& signs);

// The correlations <y2,y2>, -2<xn,y2> and 2<y1,y2> into entries 2 ... 4 of
// the gain coefficients with their exponents.
void g729_gain_correlations(const int16_t* xn, const int16_t* y1, const int16_t* y2, int16_t* g_coeff,
                            int16_t* exp_coeff);
// Vector quantisation of the pitch and code gains of a subframe: gives the
// quantised gains and the gain word; updates the encoder's gain predictor.
int g729_gain_quantise(const int16_t* code, const int16_t* g_coeff, const int16_t* exp_coeff, bool taming,
                       int16_t& gain_pitch, int16_t& gain_code);

// Taming: the error energies to their start, the test whether the pitch
// delay T0 (with fraction) reaches a subframe of too large an error, and the
// update of the energies with a subframe's pitch gain and delay.
void g729_taming_init();
bool g729_taming_test(int T0, int frac);
void g729_taming_update(int16_t gain_pitch, int T0);
// The encoder's LSF predictor memory to the standard's start vector.
void g729_lsp_predictor_reset();
