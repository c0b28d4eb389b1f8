// G.722 sub-band ADPCM at 8 kHz (g722.h).
//
// Names of the Recommendation's blocks are given beside the steps.  Its
// 16-bit operations saturate (the sums of RECONS, PARREC, the coefficient
// updates and PREDIC) or truncate products by shifting; both are kept.
#include "media/codecs/g722.h"

#include <cstdlib>
#include <cstring>

namespace {

// The 24 QMF coefficients, h0 ... h23.
constexpr int qmf_h[24] = {3,    -11, -11,  53,   12,  -156, 32,   362, -210, -805, 951, 3876,
                           3876, 951, -805, -210, 362, 32,   -156, 12,  53,   -11,  -11, 3};

// Lower sub-band: decision levels of the 6-bit quantizer, its codes for
// negative and positive differences, the 6-bit and 4-bit inverse
// quantizers, the scale factor multipliers and their index.
constexpr int q6[32] = {0,   35,  72,  110,  150,  190,  233,  276,  323,  370,  422,  473,  530,  587,  650, 714,
                        786, 858, 940, 1023, 1121, 1219, 1339, 1458, 1612, 1765, 1980, 2195, 2557, 2919, 0,   0};
constexpr int iln[32] = {0,  63, 62, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19,
                         18, 17, 16, 15, 14, 13, 12, 11, 10, 9,  8,  7,  6,  5,  4,  0};
constexpr int ilp[32] = {0,  61, 60, 59, 58, 57, 56, 55, 54, 53, 52, 51, 50, 49, 48, 47,
                         46, 45, 44, 43, 42, 41, 40, 39, 38, 37, 36, 35, 34, 33, 32, 0};
constexpr int qm6[64] = {-136,   -136,   -136,  -136,  -24808, -21904, -19008, -16704, -14984, -13512, -12280,
                         -11192, -10232, -9360, -8576, -7856,  -7192,  -6576,  -6000,  -5456,  -4944,  -4464,
                         -4008,  -3576,  -3168, -2776, -2400,  -2032,  -1688,  -1360,  -1040,  -728,   24808,
                         21904,  19008,  16704, 14984, 13512,  12280,  11192,  10232,  9360,   8576,   7856,
                         7192,   6576,   6000,  5456,  4944,   4464,   4008,   3576,   3168,   2776,   2400,
                         2032,   1688,   1360,  1040,  728,    432,    136,    -432,   -136};
constexpr int qm4[16] = {0,     -20456, -12896, -8968, -6288, -4240, -2584, -1200,
                         20456, 12896,  8968,   6288,  4240,  2584,  1200,  0};
constexpr int wl[8] = {-60, -30, 58, 172, 334, 538, 1198, 3042};
constexpr int rl42[16] = {0, 7, 6, 5, 4, 3, 2, 1, 7, 6, 5, 4, 3, 2, 1, 0};
// Antilogarithm table of the scale factor.
constexpr int ilb[32] = {2048, 2093, 2139, 2186, 2233, 2282, 2332, 2383, 2435, 2489, 2543,
                         2599, 2656, 2714, 2774, 2834, 2896, 2960, 3025, 3091, 3158, 3228,
                         3298, 3371, 3444, 3520, 3597, 3676, 3756, 3838, 3922, 4008};
// Higher sub-band: codes, inverse quantizer, multipliers and their index.
constexpr int ihn[3] = {0, 1, 0};
constexpr int ihp[3] = {0, 3, 2};
constexpr int qm2[4] = {-7408, -1616, 7408, 1616};
constexpr int wh[3] = {0, -214, 798};
constexpr int rh2[4] = {2, 1, 2, 1};

constexpr int low_scale_limit = 18432;
constexpr int high_scale_limit = 22528;

inline int saturate16(int v) { return v > 32767 ? 32767 : v < -32768 ? -32768 : v; }
inline int saturate15(int v) { return v > 16383 ? 16383 : v < -16384 ? -16384 : v; }
inline bool signs_differ(int a, int b) { return (a < 0) != (b < 0); }

// LOGSCL / LOGSCH and SCALEL / SCALEH: adapts the scale factor and derives
// the step size; `shift_base` is 8 for the lower, 10 for the higher band.
void adapt_scale(g722_band& band, int multiplier, int limit, int shift_base) {
    int nabla = ((band.log_scale * 127) >> 7) + multiplier;
    band.log_scale = nabla < 0 ? 0 : nabla > limit ? limit : nabla;
    int mantissa = ilb[(band.log_scale >> 6) & 31];
    int shift = shift_base - (band.log_scale >> 11);
    int value = shift < 0 ? mantissa << -shift : mantissa >> shift;
    band.step = static_cast<int16_t>(value << 2);
}

// The lower sub-band's adaptation for the 4-bit part of its code.
int adapt_low(g722_band& band, int code4) {
    int difference = static_cast<int16_t>((band.step * qm4[code4]) >> 15);  // INVQAL
    adapt_scale(band, wl[rl42[code4]], low_scale_limit, 8);
    return g722_band_update(band, difference);
}

int adapt_high(g722_band& band, int code2) {
    int difference = static_cast<int16_t>((band.step * qm2[code2]) >> 15);  // INVQAH
    adapt_scale(band, wh[rh2[code2]], high_scale_limit, 10);
    g722_band_update(band, difference);
    return difference;
}

}  // namespace

int g722_band_update(g722_band& band, int difference) {
    int recon = saturate16(band.estimate + difference);     // RECONS
    int partial = saturate16(band.zero_part + difference);  // PARREC

    // UPPOL2: the second pole coefficient.
    int wd1 = saturate16(band.poles[0] * 4);
    int wd2 = signs_differ(partial, band.partial[0]) ? wd1 : -wd1;
    if (wd2 > 32767) wd2 = 32767;
    int a2 = static_cast<int16_t>((signs_differ(partial, band.partial[1]) ? -128 : 128) + (wd2 >> 7) +
                                  ((band.poles[1] * 32512) >> 15));
    if (a2 > 12288) a2 = 12288;
    if (a2 < -12288) a2 = -12288;

    // UPPOL1: the first pole coefficient, limited by the second.
    int a1 = saturate16((signs_differ(partial, band.partial[0]) ? -192 : 192) +
                        static_cast<int16_t>((band.poles[0] * 32640) >> 15));
    int limit = saturate16(15360 - a2);
    if (a1 > limit) a1 = limit;
    if (a1 < -limit) a1 = -limit;

    // FILTEP: the pole section's output from the new coefficients.
    int pole_output = saturate16(static_cast<int16_t>((a1 * saturate16(recon + recon)) >> 15) +
                                 static_cast<int16_t>((a2 * saturate16(band.last_recon + band.last_recon)) >> 15));
    band.last_recon = recon;
    band.poles[0] = a1;
    band.poles[1] = a2;
    band.partial[1] = band.partial[0];
    band.partial[0] = partial;

    // UPZERO, DELAYA and FILTEZ: the zero coefficients and the zero
    // section's output.
    // differences[1 ... 6] hold the last six quantized differences, [0]
    // the new one; each coefficient moves with the sign agreement of the
    // new difference and its own, and the output takes the new
    // coefficients with the differences one step later.
    int step = difference == 0 ? 0 : 128;
    int32_t* d = band.differences;
    d[0] = difference;
    int zero_sum = 0;
    for (int i = 0; i < 6; ++i) {
        int sign_term = signs_differ(d[i + 1], difference) ? -step : step;
        int zero = saturate16(sign_term + static_cast<int16_t>((band.zeros[i] * 32640) >> 15));
        band.zeros[i] = zero;
        zero_sum += (zero * saturate16(d[i] + d[i])) >> 15;
    }
    memmove(d + 1, d, 6 * sizeof d[0]);
    band.zero_part = saturate16(zero_sum);

    band.estimate = saturate16(pole_output + band.zero_part);  // PREDIC
    return band.estimate;
}

void g722_reset(g722_half& half) {
    half = g722_half{};
    half.low.step = 32;
    half.high.step = 8;
}

g722_codec::g722_codec() {
    g722_reset(decoder);
    g722_reset(encoder);
}

uint8_t g722_encode_pair(g722_half& e, int older, int newer) {
    // Transmit QMF.
    memmove(e.qmf + 2, e.qmf, 22 * sizeof e.qmf[0]);
    e.qmf[1] = older;
    e.qmf[0] = newer;
    int even = 0, odd = 0;
    for (int i = 0; i < 12; ++i) {
        even += qmf_h[2 * i] * e.qmf[2 * i];
        odd += qmf_h[2 * i + 1] * e.qmf[2 * i + 1];
    }
    int xl = static_cast<int16_t>((even + odd) >> 13);
    int xh = static_cast<int16_t>((even - odd) >> 13);

    // Lower sub-band: SUBTRA and QUANTL.
    int el = saturate16(xl - e.low.estimate);
    int magnitude = el >= 0 ? el : -(el + 1);
    int level = 1;
    while (level < 30 && magnitude >= ((q6[level] * e.low.step) >> 12)) ++level;
    int low_code = el < 0 ? iln[level] : ilp[level];
    adapt_low(e.low, low_code >> 2);

    // Higher sub-band: SUBTRA and QUANTH.
    int eh = saturate16(xh - e.high.estimate);
    magnitude = eh >= 0 ? eh : -(eh + 1);
    int index = magnitude >= ((564 * e.high.step) >> 12) ? 2 : 1;
    int high_code = eh < 0 ? ihn[index] : ihp[index];
    adapt_high(e.high, high_code);

    return static_cast<uint8_t>((high_code << 6) | low_code);
}

int16_t g722_decode_code(g722_half& d, int low_code, int high_code) {
    low_code &= 0x3F;
    high_code &= 0x03;
    // Lower sub-band: INVQBL, RECONS and LIMIT on the 6-bit code for the
    // output; the adaptation runs on its 4-bit part.
    int rl = saturate15(d.low.estimate + ((d.low.step * qm6[low_code]) >> 15));
    adapt_low(d.low, low_code >> 2);
    // Higher sub-band: INVQAH, RECONS and LIMIT.
    int estimate_high = d.high.estimate;
    int dh = adapt_high(d.high, high_code);
    int rh = saturate15(dh + estimate_high);

    // Receive QMF: two 16 kHz samples, averaged into one.
    memmove(d.qmf + 2, d.qmf, 22 * sizeof d.qmf[0]);
    d.qmf[1] = rl - rh;  // xd
    d.qmf[0] = rl + rh;  // xs
    int first = 0, second = 0;
    for (int i = 0; i < 12; ++i) {
        first += qmf_h[2 * i] * d.qmf[2 * i + 1];
        second += qmf_h[2 * i + 1] * d.qmf[2 * i];
    }
    return static_cast<int16_t>(saturate16(((first >> 10) + (second >> 10)) / 2));
}

void g722_codec::encode(int count, const int16_t* samples, uint8_t* codes) {
    for (int i = 0; i < count; ++i) {
        int t = samples[i] / 4;
        codes[i] = g722_encode_pair(encoder, (t + previous_input) / 2, t);
        previous_input = t;
    }
}

void g722_codec::decode(int count, int16_t* samples, const uint8_t* codes) {
    for (int i = 0; i < count; ++i) samples[i] = g722_decode_code(decoder, codes[i] & 0x3F, codes[i] >> 6);
}
