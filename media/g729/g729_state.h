// The G.729A codec's record of one direction of a channel, and the record in
// use.
//
// A `g729_state` holds every value that the encoder or the decoder carries
// from one 10 ms frame to the next, plus the working arrays a frame passes
// through, so coding needs no allocation.  A codec context holds two: one
// only ever encodes, the other only ever decodes; each still carries both
// halves and `g729_init` sets up both.
//
// No codec routine takes the record as an argument: every one works on the
// record `g729_current_state` points to, and the caller makes a record
// current immediately before each frame (another channel may have used the
// codec in between).  The pointer, like the arithmetic's overflow
// indication, is per thread: channels coded on different threads do not
// meet, and on one thread the frames of different channels may interleave.
//
// Positions inside the buffers (the standard keeps pointers) are the fixed
// offsets below.
#pragma once

#include <cstdint>

// Sizes of the standard: samples per frame and subframe, LP order, pitch
// range, and the history the fractional pitch interpolation reads.
constexpr int g729_frame_samples = 80;
constexpr int g729_subframe_samples = 40;
constexpr int g729_order = 10;
constexpr int g729_pitch_min = 20;
constexpr int g729_pitch_max = 143;
constexpr int g729_interpolation_length = 11;
// One frame on the wire and its parameter words.
constexpr int g729_frame_octets = 10;
constexpr int g729_parameter_words = 11;

// The excitation history before the current frame (both halves).
constexpr int g729_exc_history = g729_pitch_max + g729_interpolation_length;
// The residual history of the post-filter.
constexpr int g729_res2_history = g729_pitch_max;
// Positions in old_speech: the analysis window, the frame coded, the new
// samples.
constexpr int g729_speech_window = 0;
constexpr int g729_speech_frame = 120;
constexpr int g729_speech_new = 160;
constexpr int g729_speech_length = 240;
// Position of the current frame in old_wsp.
constexpr int g729_wsp_frame = g729_pitch_max;
// Bounds of the pitch sharpening factor (Q14): 0.2 and 0.8.
constexpr int16_t g729_sharp_min = 3277;
constexpr int16_t g729_sharp_max = 13017;
// Synthesis history words before the frame in synth_buf.
constexpr int g729_synth_history = g729_order;

// Memory of a second-order high-pass filter with double-precision feedback:
// the last two outputs as (hi, lo) and the last two inputs.
struct g729_filter_memory {
    int16_t y2_hi, y2_lo, y1_hi, y1_lo, x0, x1;
};

struct g729_state {
    // Decoder working arrays: the two LP filters of the frame (Q12), the
    // parameter words (word 0 the bad-frame indicator, word 4 the parity
    // flag; both always 0 here), the integer pitch lags, and the synthesis
    // with its history.
    int16_t Az_dec[2 * (g729_order + 1)];
    int16_t parm[g729_parameter_words + 1];
    int16_t T2[2];
    int16_t synth_buf[g729_synth_history + g729_frame_samples];

    // Encoder working array: the frame's parameters.
    int16_t prm[g729_parameter_words];

    // Encoder speech buffers: the analysis window, the weighted speech and
    // the past excitation.
    int16_t old_speech[g729_speech_length];
    int16_t old_wsp[g729_pitch_max + g729_frame_samples];
    int16_t enc_old_exc[g729_exc_history + g729_frame_samples];

    // Encoder filter memories: LSPs (Q15) unquantised and quantised, the
    // weighting and zero-input filter memories, pitch sharpening (Q14).
    int16_t enc_lsp_old[g729_order];
    int16_t lsp_old_q[g729_order];
    int16_t mem_w0[g729_order];
    int16_t mem_w[g729_order];
    int16_t mem_zero[g729_order];
    int16_t enc_sharp;

    // Decoder excitation and synthesis.
    int16_t dec_old_exc[g729_exc_history + g729_frame_samples];
    int16_t dec_lsp_old[g729_order];
    int16_t mem_syn[g729_order];
    int16_t dec_sharp;
    int16_t old_T0;
    int16_t gain_code;   // Q1
    int16_t gain_pitch;  // Q14

    // Encoder LP analysis: the last stable filter (Q12) and its first two
    // reflection coefficients (Q15).
    int16_t old_A[g729_order + 1];
    int16_t old_rc[2];

    // Decoder LSF predictor: the MA memory (Q13), and the switch and LSFs of
    // the last frame.
    int16_t dec_freq_prev[4][g729_order];
    int16_t prev_ma;
    int16_t prev_lsp[g729_order];

    // Decoder output filter.
    g729_filter_memory post_process_memory;

    // Post-filter: the residual history and its copy divided by 4, the
    // memory of its synthesis filter, of the tilt compensation, and the gain
    // of the gain control (Q12).
    int16_t res2_buf[g729_res2_history + g729_subframe_samples];
    int16_t scal_res2_buf[g729_res2_history + g729_subframe_samples];
    int16_t mem_syn_pst[g729_order];
    int16_t mem_pre;
    int16_t past_gain;

    // Encoder input filter.
    g729_filter_memory pre_process_memory;

    // Gain predictors: past quantised energies (Q10) of each half.
    int16_t dec_past_qua_en[4];
    int16_t enc_past_qua_en[4];

    // Encoder LSF predictor (Q13) and the taming energies.
    int16_t enc_freq_prev[4][g729_order];
    int32_t L_exc_err[4];
};

// The record every codec routine of this thread works on.
extern constinit thread_local g729_state* g729_current_state;

// Makes the record current and sets up both halves to the standard's start
// values; a record used before starts over as new.
void g729_init(g729_state& record);
