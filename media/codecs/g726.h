// G.726 (ITU-T): adaptive differential PCM at 40, 32, 24 and 16 kbit/s on
// uniform PCM, for the codec registry's "G726-32/8000".
//
// The coder follows the Recommendation's block structure and fixed-point
// arithmetic (input conversion, difference signal, adaptive quantizer and
// inverse quantizer, scale factor adaptation with adaptation speed control,
// the two-pole six-zero adaptive predictor, tone and transition detection)
// with its tables for all four code sizes.  The system only uses 4-bit
// codes (32 kbit/s): one code per 8 kHz sample, two codes per byte.
//
// Samples are 16-bit linear: the encoder takes the sample shifted right by
// 2 bits (arithmetic shift) as the 14-bit input, the decoder limits its
// reconstructed signal to the 14-bit range and multiplies it by 4, so every
// decoded sample is a multiple of 4 between -32768 and 32764.
//
// A state belongs to one direction of one stream and is used by one thread
// at a time; nothing here is shared.
#pragma once

#include <cstdint>

// The state of one encoder or decoder, in the Recommendation's variables;
// the floating-format values (dq, sr) are 16-bit words held sign-extended.
struct g726_state {
    int32_t code_size = 4;                     // bits per code, 2 to 5
    int32_t a[2] = {};                         // pole coefficients a1, a2
    int32_t ap = 0;                            // adaptation speed control
    int32_t b[6] = {};                         // zero coefficients b1 ... b6
    int32_t dml = 0;                           // long-term average of F(I)
    int32_t dms = 0;                           // short-term average of F(I)
    int32_t dq[6] = {32, 32, 32, 32, 32, 32};  // past quantized differences
    int32_t pk[2] = {};                        // past signs of the partial signal
    int32_t sr[2] = {32, 32};                  // past reconstructed signals
    int32_t td = 0;                            // tone detect
    int32_t yl = 34816;                        // slow scale factor
    int32_t yu = 544;                          // fast scale factor
};

// Every variable but the code size back to its reset value.
void g726_reset(g726_state& state);
// 2 to 5; other values are taken as 4.
void g726_set_code_size(g726_state& state, int bits);
// The code of one sample (0 to 15 with 4-bit codes).
int g726_encode_sample(g726_state& state, int16_t sample);
// The sample of one code; bits above the code size are ignored.
int16_t g726_decode_code(g726_state& state, int code);
// One step shared by both: encoding takes a sample and returns its code,
// decoding takes a code and returns its sample.
int g726_step(g726_state& state, int value, bool encode);
