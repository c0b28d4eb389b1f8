// The G.729A decoder: from the 11 parameters of a frame to 80 synthesised
// samples, with the post-filter and the output filter of the standard.
//
// Every routine works on the record `g729_current_state` points to
// (g729_state.h) and computes in the codec's arithmetic (g729_arith.h):
// sums wrap, but the samples of the synthesis filters and of the output
// filter are clipped to the 16-bit range (a synthesis that overshoots is
// clipped, not rescaled and repeated as in the standard).
//
// Every frame is a good frame: the channel never signals an erased frame or
// a parity error (it does not decode lost frames at all), so the standard's
// concealment is not provided and parm words 0 and 4 are not read.
#pragma once

#include <cstdint>

// Sets up the decoder half of the current record: excitation history,
// synthesis memory, sharpening, last pitch lag, gains and LSF predictor.
void g729_decoder_init();
// Resets the decoder's LSF predictor memory to the standard's start vector.
void g729_lsp_decoder_reset();

// Decodes one frame: parm (12 words, the parameters in words 1-11) to the
// synthesis synth[0 .. 79] (preceded by the record's history words), the
// LP filters of both subframes A_t (22 words) and their pitch lags T2.
void g729_decode_frame(const int16_t* parm, int16_t* synth, int16_t* A_t, int16_t* T2);

// The steps of g729_decode_frame.
// LSPs of the frame from parameter words 1 and 2.
void g729_decode_lsp(const int16_t* words, int16_t* lsp_new);
// Quantised LSFs from the codebook indexes; updates the MA memory.
void g729_lsp_dequantise(const int16_t* words, int16_t* lsf_q);
// Integer pitch lag and fraction (-1, 0, 1) of a subframe's pitch index;
// the second subframe's index is relative to the first subframe's lag T0.
void g729_decode_lag(int index, bool first_subframe, int16_t& T0, int16_t& frac);
// The fixed codebook vector (Q13) of a pulse sign word and position word.
void g729_decode_pulses(int signs, int positions, int16_t* code);
// Pitch gain (Q14) and code gain (Q1) from the gain index and the code
// vector; updates the decoder's gain predictor.
void g729_decode_gains(int index, const int16_t* code, int16_t& gain_pitch, int16_t& gain_code);

// The post-filter's buffers and memory to zero.
void g729_post_filter_init();
// Pitch, formant and tilt post-filter with gain control over syn[0 .. 79]
// in place; syn[-10 .. -1] is the synthesis history, which it also updates.
void g729_post_filter(int16_t* syn, const int16_t* Az_4, const int16_t* T);
// The output filter's memory to zero.
void g729_post_process_init();
// The 100 Hz high-pass output filter, which also doubles the level, in
// place; a result beyond the 16-bit range is clipped to it.
void g729_post_process(int16_t* signal, int length);
