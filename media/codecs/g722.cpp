// G.722 sub-band ADPCM at 8 kHz (g722.h).
//
// Names of the Recommendation's blocks are given beside the steps.  Its
// 16-bit operations saturate (the sums of RECONS, PARREC, the coefficient
// updates and PREDIC) or truncate products by shifting; both are kept.
//
// Speed: a call port codes 8000 samples a second in each direction, so the
// per-sample steps are written to be inlined into the two sample loops: the
// QMF reads its delay rows in place (16-bit rows, so the 12-tap sums compile
// to packed multiply-adds), the zero section shifts its differences inside
// its own loop, and the 6-bit quantizer counts the decision levels below the
// difference instead of stopping at the first one above it.
//
// Every helper of this file is named g722_... so that nothing here can meet
// a helper of another codec when a folder is compiled as one unit.
#include "media/codecs/g722.h"

#define G722_INLINE inline __attribute__((always_inline))

namespace {

// The 24 QMF coefficients h0 ... h23 split by parity, each row padded with
// zero taps so that the 11 taps after the first fill two 8-lane vectors
// (g722_qmf_sum).
constexpr int16_t g722_qmf_even_taps[17] = {3, -11, 12, 32, -210, 951, 3876, -805, 362, -156, 53, -11, 0, 0, 0, 0, 0};
constexpr int16_t g722_qmf_odd_taps[17] = {-11, 53, -156, 362, -805, 3876, 951, -210, 32, 12, -11, 3, 0, 0, 0, 0, 0};

// Lower sub-band: decision levels of the 6-bit quantizer (the three zero
// entries pad it to whole vectors; see g722_low_level), its codes for
// negative and positive differences, the 6-bit and 4-bit inverse
// quantizers, the scale factor multipliers and their index.
constexpr int16_t g722_q6_levels[32] = {0,    35,   72,   110,  150,  190,  233,  276,  323,  370,  422,
                                        473,  530,  587,  650,  714,  786,  858,  940,  1023, 1121, 1219,
                                        1339, 1458, 1612, 1765, 1980, 2195, 2557, 2919, 0,    0};
constexpr int g722_iln[32] = {0,  63, 62, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19,
                              18, 17, 16, 15, 14, 13, 12, 11, 10, 9,  8,  7,  6,  5,  4,  0};
constexpr int g722_ilp[32] = {0,  61, 60, 59, 58, 57, 56, 55, 54, 53, 52, 51, 50, 49, 48, 47,
                              46, 45, 44, 43, 42, 41, 40, 39, 38, 37, 36, 35, 34, 33, 32, 0};
constexpr int g722_qm6[64] = {-136,   -136,   -136,  -136,  -24808, -21904, -19008, -16704, -14984, -13512, -12280,
                              -11192, -10232, -9360, -8576, -7856,  -7192,  -6576,  -6000,  -5456,  -4944,  -4464,
                              -4008,  -3576,  -3168, -2776, -2400,  -2032,  -1688,  -1360,  -1040,  -728,   24808,
                              21904,  19008,  16704, 14984, 13512,  12280,  11192,  10232,  9360,   8576,   7856,
                              7192,   6576,   6000,  5456,  4944,   4464,   4008,   3576,   3168,   2776,   2400,
                              2032,   1688,   1360,  1040,  728,    432,    136,    -432,   -136};
constexpr int g722_qm4[16] = {0,     -20456, -12896, -8968, -6288, -4240, -2584, -1200,
                              20456, 12896,  8968,   6288,  4240,  2584,  1200,  0};
constexpr int g722_wl[8] = {-60, -30, 58, 172, 334, 538, 1198, 3042};
constexpr int g722_rl42[16] = {0, 7, 6, 5, 4, 3, 2, 1, 7, 6, 5, 4, 3, 2, 1, 0};
// Antilogarithm table of the scale factor.
constexpr int g722_ilb[32] = {2048, 2093, 2139, 2186, 2233, 2282, 2332, 2383, 2435, 2489, 2543,
                              2599, 2656, 2714, 2774, 2834, 2896, 2960, 3025, 3091, 3158, 3228,
                              3298, 3371, 3444, 3520, 3597, 3676, 3756, 3838, 3922, 4008};
// Higher sub-band: codes, inverse quantizer, multipliers and their index.
constexpr int g722_ihn[3] = {0, 1, 0};
constexpr int g722_ihp[3] = {0, 3, 2};
constexpr int g722_qm2[4] = {-7408, -1616, 7408, 1616};
constexpr int g722_wh[3] = {0, -214, 798};
constexpr int g722_rh2[4] = {2, 1, 2, 1};

constexpr int g722_low_scale_limit = 18432;
constexpr int g722_high_scale_limit = 22528;

G722_INLINE int g722_saturate16(int v) { return v > 32767 ? 32767 : v < -32768 ? -32768 : v; }
G722_INLINE int g722_saturate15(int v) { return v > 16383 ? 16383 : v < -16384 ? -16384 : v; }
G722_INLINE bool g722_signs_differ(int a, int b) { return (a ^ b) < 0; }

// A 12-tap QMF sum: the first tap on a row's new value, the others on the
// row's 11 values before it, which start at `older` (the padding taps meet
// the values after them).  The new value is not read back from the row: a
// wide load of values just stored one by one would stall.
G722_INLINE int g722_qmf_sum(const int16_t* taps, int value, const int16_t* older) {
    int sum = taps[0] * value;
    for (int i = 0; i < 16; ++i) sum += taps[i + 1] * older[i];
    return sum;
}

// Moves the line on by one pair, after the sums have read it: the new values
// become the newest of each row, in both copies.
G722_INLINE void g722_qmf_push(g722_qmf_line& line, int even_value, int odd_value) {
    int at = line.newest == 0 ? 11 : line.newest - 1;
    line.newest = at;
    line.even[at] = line.even[at + 12] = static_cast<int16_t>(even_value);
    line.odd[at] = line.odd[at + 12] = static_cast<int16_t>(odd_value);
}

// The row values before the next push, newest first (at i + 12 the copy of
// i, so that newest 0 reads on from 12).
G722_INLINE const int16_t* g722_qmf_older(const int16_t* row, const g722_qmf_line& line) {
    return row + (line.newest == 0 ? 12 : line.newest);
}

// LOGSCL / LOGSCH and SCALEL / SCALEH: adapts the scale factor and derives
// the step size; `shift_base` is 8 for the lower, 10 for the higher band.
G722_INLINE void g722_adapt_scale(g722_band& band, int multiplier, int limit, int shift_base) {
    int nabla = ((band.log_scale * 127) >> 7) + multiplier;
    band.log_scale = nabla < 0 ? 0 : nabla > limit ? limit : nabla;
    int mantissa = g722_ilb[(band.log_scale >> 6) & 31];
    int shift = shift_base - (band.log_scale >> 11);
    int value = shift < 0 ? mantissa << -shift : mantissa >> shift;
    band.step = static_cast<int16_t>(value << 2);
}

// Block 4: the predictor and reconstruction update of one sub-band.
G722_INLINE int g722_band_step(g722_band& band, int difference) {
    int recon = g722_saturate16(band.estimate + difference);     // RECONS
    int partial = g722_saturate16(band.zero_part + difference);  // PARREC

    // UPPOL2: the second pole coefficient.
    int wd1 = g722_saturate16(band.poles[0] * 4);
    int wd2 = g722_signs_differ(partial, band.partial[0]) ? wd1 : -wd1;
    if (wd2 > 32767) wd2 = 32767;
    int a2 = static_cast<int16_t>((g722_signs_differ(partial, band.partial[1]) ? -128 : 128) + (wd2 >> 7) +
                                  ((band.poles[1] * 32512) >> 15));
    if (a2 > 12288) a2 = 12288;
    if (a2 < -12288) a2 = -12288;

    // UPPOL1: the first pole coefficient, limited by the second.
    int a1 = g722_saturate16((g722_signs_differ(partial, band.partial[0]) ? -192 : 192) +
                             static_cast<int16_t>((band.poles[0] * 32640) >> 15));
    int limit = g722_saturate16(15360 - a2);
    if (a1 > limit) a1 = limit;
    if (a1 < -limit) a1 = -limit;

    // FILTEP: the pole section's output from the new coefficients.
    int pole_output =
        g722_saturate16(static_cast<int16_t>((a1 * g722_saturate16(recon + recon)) >> 15) +
                        static_cast<int16_t>((a2 * g722_saturate16(band.last_recon + band.last_recon)) >> 15));
    band.last_recon = recon;
    band.poles[0] = a1;
    band.poles[1] = a2;
    band.partial[1] = band.partial[0];
    band.partial[0] = partial;

    // UPZERO, DELAYA and FILTEZ: the zero coefficients and the zero
    // section's output.  differences[1 ... 6] hold the last six quantized
    // differences; each coefficient moves with the sign agreement of the new
    // difference and its own, and the output takes the new coefficients
    // with the differences one step later (the new one first), which the
    // loop shifts along as it goes.
    int step = difference == 0 ? 0 : 128;
    int32_t* d = band.differences;
    int zero_sum = 0;
    int newer = difference;
    for (int i = 0; i < 6; ++i) {
        int older = d[i + 1];
        int sign_term = g722_signs_differ(older, difference) ? -step : step;
        int zero = g722_saturate16(sign_term + static_cast<int16_t>((band.zeros[i] * 32640) >> 15));
        band.zeros[i] = zero;
        zero_sum += (zero * g722_saturate16(newer + newer)) >> 15;
        d[i + 1] = newer;
        newer = older;
    }
    d[0] = difference;
    band.zero_part = g722_saturate16(zero_sum);

    band.estimate = g722_saturate16(pole_output + band.zero_part);  // PREDIC
    return band.estimate;
}

// The lower sub-band's adaptation for the 4-bit part of its code.
G722_INLINE void g722_adapt_low(g722_band& band, int code4) {
    int difference = static_cast<int16_t>((band.step * g722_qm4[code4]) >> 15);  // INVQAL
    g722_adapt_scale(band, g722_wl[g722_rl42[code4]], g722_low_scale_limit, 8);
    g722_band_step(band, difference);
}

G722_INLINE int g722_adapt_high(g722_band& band, int code2) {
    int difference = static_cast<int16_t>((band.step * g722_qm2[code2]) >> 15);  // INVQAH
    g722_adapt_scale(band, g722_wh[g722_rh2[code2]], g722_high_scale_limit, 10);
    g722_band_step(band, difference);
    return difference;
}

// QUANTL: the decision levels rise with the level index, so the level is
// one more than the number of levels 1 ... 29 at or below the magnitude.
// The count runs over the whole table (the three zero entries always
// count, hence 1 - 3) on 16-bit operands in 16-bit lanes: the step is at
// most 32064 and the largest threshold, 2919 times that over 4096, 22850.
G722_INLINE int g722_low_level(int magnitude, int step) {
    int below = 0;
    auto step16 = static_cast<int16_t>(step);
    for (int i = 0; i < 32; ++i) below += magnitude >= static_cast<int16_t>((g722_q6_levels[i] * step16) >> 12);
    return below - 2;
}

G722_INLINE uint8_t g722_encode_step(g722_half& e, int older, int newer) {
    // Transmit QMF.
    int even = g722_qmf_sum(g722_qmf_even_taps, newer, g722_qmf_older(e.qmf.even, e.qmf));
    int odd = g722_qmf_sum(g722_qmf_odd_taps, older, g722_qmf_older(e.qmf.odd, e.qmf));
    g722_qmf_push(e.qmf, newer, older);
    int xl = static_cast<int16_t>((even + odd) >> 13);
    int xh = static_cast<int16_t>((even - odd) >> 13);

    // Lower sub-band: SUBTRA and QUANTL.
    int el = g722_saturate16(xl - e.low.estimate);
    int magnitude = el >= 0 ? el : -(el + 1);
    int level = g722_low_level(magnitude, e.low.step);
    int low_code = el < 0 ? g722_iln[level] : g722_ilp[level];

    // Higher sub-band: SUBTRA and QUANTH.
    int eh = g722_saturate16(xh - e.high.estimate);
    magnitude = eh >= 0 ? eh : -(eh + 1);
    int index = magnitude >= ((564 * e.high.step) >> 12) ? 2 : 1;
    int high_code = eh < 0 ? g722_ihn[index] : g722_ihp[index];

    g722_adapt_low(e.low, low_code >> 2);
    g722_adapt_high(e.high, high_code);
    return static_cast<uint8_t>((high_code << 6) | low_code);
}

G722_INLINE int16_t g722_decode_step(g722_half& d, int low_code, int high_code) {
    low_code &= 0x3F;
    high_code &= 0x03;
    // Lower sub-band: INVQBL, RECONS and LIMIT on the 6-bit code for the
    // output; the adaptation runs on its 4-bit part.
    int rl = g722_saturate15(d.low.estimate + ((d.low.step * g722_qm6[low_code]) >> 15));
    // Higher sub-band: INVQAH, RECONS and LIMIT.
    int estimate_high = d.high.estimate;
    g722_adapt_low(d.low, low_code >> 2);
    int dh = g722_adapt_high(d.high, high_code);
    int rh = g722_saturate15(dh + estimate_high);

    // Receive QMF: two 16 kHz samples, averaged into one.  The sum signal
    // takes the even positions of the line, the difference the odd ones.
    int first = g722_qmf_sum(g722_qmf_even_taps, rl - rh, g722_qmf_older(d.qmf.odd, d.qmf));
    int second = g722_qmf_sum(g722_qmf_odd_taps, rl + rh, g722_qmf_older(d.qmf.even, d.qmf));
    g722_qmf_push(d.qmf, rl + rh, rl - rh);
    return static_cast<int16_t>(g722_saturate16(((first >> 10) + (second >> 10)) / 2));
}

}  // namespace

int g722_band_update(g722_band& band, int difference) { return g722_band_step(band, difference); }

void g722_reset(g722_half& half) {
    half = g722_half{};
    half.low.step = 32;
    half.high.step = 8;
}

g722_codec::g722_codec() {
    g722_reset(decoder);
    g722_reset(encoder);
}

uint8_t g722_encode_pair(g722_half& encoder, int older, int newer) { return g722_encode_step(encoder, older, newer); }

int16_t g722_decode_code(g722_half& decoder, int low_code, int high_code) {
    return g722_decode_step(decoder, low_code, high_code);
}

void g722_codec::encode(int count, const int16_t* samples, uint8_t* codes) {
    int previous = previous_input;
    for (int i = 0; i < count; ++i) {
        int t = samples[i] / 4;
        codes[i] = g722_encode_step(encoder, (t + previous) / 2, t);
        previous = t;
    }
    previous_input = previous;
}

void g722_codec::decode(int count, int16_t* samples, const uint8_t* codes) {
    for (int i = 0; i < count; ++i) samples[i] = g722_decode_step(decoder, codes[i] & 0x3F, codes[i] >> 6);
}

#undef G722_INLINE
