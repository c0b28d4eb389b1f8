// G.722 (ITU-T): 7 kHz audio coding within 64 kbit/s, sub-band ADPCM with a
// quadrature mirror filter bank, in its 64 kbit/s mode (6 bits for the
// lower sub-band, 2 for the higher), for the codec registry's "G722/8000".
//
// The media path works at 8000 samples per second, so the codec is wrapped
// to take and give 8 kHz samples: the encoder makes the 16 kHz input of
// G.722 by interpolating each new sample with the previous one, and the
// decoder averages the two 16 kHz outputs of each code into one sample.
// One code byte stands for one 8 kHz sample (a 20 ms frame is 160 bytes);
// bits 7-6 of a byte hold the higher sub-band code, bits 5-0 the lower.
//
// The Recommendation's blocks (transmit and receive QMF, the quantizers and
// inverse quantizers, the logarithmic scale factor adaptation, the
// pole-zero predictors) are done in its fixed-point arithmetic with its
// tables, on 14-bit input (the 16-bit sample divided by 4).  A decoded
// sample that leaves the 16-bit range is saturated, not wrapped.
//
// One `g722_codec` per direction of a stream (a decoder only ever uses its
// decoder half, an encoder its encoder half); used by one thread at a time.
#pragma once

#include <cstdint>

// The adaptive state of one sub-band.
struct g722_band {
    int32_t log_scale = 0;        // logarithmic scale factor (nabla)
    int32_t step = 0;             // quantizer step size (delta)
    int32_t estimate = 0;         // predictor output s
    int32_t zero_part = 0;        // zero section output sz
    int32_t last_recon = 0;       // reconstructed signal of the last step
    int32_t partial[2] = {};      // partially reconstructed signals of the last two steps
    int32_t poles[2] = {};        // pole coefficients a1, a2
    int32_t zeros[6] = {};        // zero coefficients b1 ... b6
    int32_t differences[7] = {};  // quantized differences, newest first
};

// The 24-value QMF delay line as two rows of 12: `even` holds the values at
// even positions of the line (the newer sample of each encoder pair, the sum
// signal of the decoder), `odd` the others.  Every value is stored twice, at
// i and i + 12, so that a row's 12 newest values always lie together from
// `newest` on and the filter reads them without moving the line; the four
// values after them meet zero taps.  All values fit 16 bits (14-bit input
// samples; sums and differences of two 15-bit signals).
struct g722_qmf_line {
    int16_t even[28] = {};
    int16_t odd[28] = {};
    int32_t newest = 0;
};

struct g722_half {
    g722_band low;
    g722_band high;
    g722_qmf_line qmf;
};

struct g722_codec {
    g722_codec();
    // n samples (host byte order) give n code bytes.
    void encode(int count, const int16_t* samples, uint8_t* codes);
    // n code bytes give n samples.
    void decode(int count, int16_t* samples, const uint8_t* codes);

    g722_half decoder;
    g722_half encoder;
    int32_t previous_input = 0;  // last 14-bit input sample of the encoder
};

// A decoder or encoder half in its start state (step sizes 32 and 8).
void g722_reset(g722_half& half);
// One 8 kHz sample from a 6-bit lower and a 2-bit higher code.
int16_t g722_decode_code(g722_half& decoder, int low_code, int high_code);
// One code byte from two 14-bit samples at 16 kHz (-8192 ... 8191), the
// older first.
uint8_t g722_encode_pair(g722_half& encoder, int older, int newer);
// The predictor and reconstruction update of one sub-band for the quantized
// difference; returns the new predictor output.
int g722_band_update(g722_band& band, int difference);
