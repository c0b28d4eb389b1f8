// G.726 ADPCM (g726.h): one step of the Recommendation per sample.
//
// Variable names are the Recommendation's (se, sez, dq, sr, y, al, ...);
// the 16-bit word lengths of its signals are kept with explicit int16_t
// conversions where a value wraps in the Recommendation's arithmetic.
#include "media/codecs/g726.h"

#include <bit>
#include <cstdlib>

namespace {

// The tables of one code size.
struct g726_rate {
    int bits;
    int quantizer_states;  // argument of the quantizer: 2^bits - 1 (4 for 2-bit codes)
    const int* decision_levels;
    const int* dqln;  // reconstruction levels, normalised log domain
    const int* wi;    // scale factor multipliers
    const int* fi;    // speed control inputs
    int sign_bit;
    int magnitude_mask;  // of dq when the reconstructed signal is formed
};

constexpr int q16[] = {261};
constexpr int dqln16[] = {116, 365, 365, 116};
constexpr int wi16[] = {-704, 14048, 14048, -704};
constexpr int fi16[] = {0x000, 0xE00, 0xE00, 0x000};

constexpr int q24[] = {8, 218, 331};
constexpr int dqln24[] = {-2048, 135, 273, 373, 373, 273, 135, -2048};
constexpr int wi24[] = {-128, 960, 4384, 18624, 18624, 4384, 960, -128};
constexpr int fi24[] = {0x000, 0x200, 0x400, 0xE00, 0xE00, 0x400, 0x200, 0x000};

constexpr int q32[] = {-124, 80, 178, 246, 300, 349, 400};
constexpr int dqln32[] = {-2048, 4, 135, 213, 273, 323, 373, 425, 425, 373, 323, 273, 213, 135, 4, -2048};
constexpr int wi32[] = {-384,  576,   1312, 2048, 3584, 6336, 11360, 35904,
                        35904, 11360, 6336, 3584, 2048, 1312, 576,   -384};
constexpr int fi32[] = {0x000, 0x000, 0x000, 0x200, 0x200, 0x200, 0x600, 0xE00,
                        0xE00, 0x600, 0x200, 0x200, 0x200, 0x000, 0x000, 0x000};

constexpr int q40[] = {-122, -16, 68, 139, 198, 250, 298, 339, 378, 413, 445, 475, 502, 528, 553};
constexpr int dqln40[] = {-2048, -66, 28,  104, 169, 224, 274, 318, 358, 395, 429, 459, 488, 514, 539, 566,
                          566,   539, 514, 488, 459, 429, 395, 358, 318, 274, 224, 169, 104, 28,  -66, -2048};
constexpr int wi40[] = {448,  448,   768,   1248,  1280,  1312,  1856,  3200,  4512,  5728, 7008,
                        8960, 11456, 14080, 16928, 22272, 22272, 16928, 14080, 11456, 8960, 7008,
                        5728, 4512,  3200,  1856,  1312,  1280,  1248,  768,   448,   448};
constexpr int fi40[] = {0x000, 0x000, 0x000, 0x000, 0x000, 0x200, 0x200, 0x200, 0x200, 0x200, 0x400,
                        0x600, 0x800, 0xA00, 0xC00, 0xC00, 0xC00, 0xC00, 0xA00, 0x800, 0x600, 0x400,
                        0x200, 0x200, 0x200, 0x200, 0x200, 0x000, 0x000, 0x000, 0x000, 0x000};

constexpr g726_rate rates[] = {
    {2, 4, q16, dqln16, wi16, fi16, 0x02, 0x3FFF},
    {3, 7, q24, dqln24, wi24, fi24, 0x04, 0x3FFF},
    {4, 15, q32, dqln32, wi32, fi32, 0x08, 0x3FFF},
    {5, 31, q40, dqln40, wi40, fi40, 0x10, 0x7FFF},
};

const g726_rate& rate_of(const g726_state& s) {
    int bits = s.code_size >= 2 && s.code_size <= 5 ? s.code_size : 4;
    return rates[bits - 2];
}

// Position of the highest set bit; -1 for 0.
inline int top_bit(unsigned value) { return static_cast<int>(std::bit_width(value)) - 1; }

// FMULT: the product of a 14-bit coefficient `an` and a value in the
// floating format of 4-bit exponent and 6-bit mantissa `srn`.
int fmult(int an, int srn) {
    int magnitude = an > 0 ? an : ((-an) & 0x1FFF);
    int exponent = top_bit(static_cast<unsigned>(magnitude)) - 5;
    int mantissa = magnitude == 0 ? 32 : exponent >= 0 ? magnitude >> exponent : magnitude << -exponent;
    int product_exponent = exponent + ((srn >> 6) & 0xF) - 13;
    int product_mantissa = (mantissa * (srn & 0x3F) + 0x30) >> 4;
    int result = product_exponent >= 0 ? ((product_mantissa << product_exponent) & 0x7FFF)
                                       : product_mantissa >> -product_exponent;
    return (an ^ srn) < 0 ? -result : result;
}

// The zero predictor's signal estimate sez (before halving).
int16_t zero_estimate(const g726_state& s) {
    int sum = 0;
    for (int i = 0; i < 6; ++i) sum += fmult(s.b[i] >> 2, s.dq[i]);
    return static_cast<int16_t>(sum);
}

int pole_estimate(const g726_state& s) { return fmult(s.a[1] >> 2, s.sr[1]) + fmult(s.a[0] >> 2, s.sr[0]); }

// MIX: the quantizer scale factor y from the fast and slow factors.
int scale_factor(const g726_state& s) {
    if (s.ap >= 256) return s.yu;
    int y = s.yl >> 6;
    int difference = s.yu - y;
    int al = s.ap >> 2;
    if (difference > 0)
        y += (difference * al) >> 6;
    else if (difference < 0)
        y += (difference * al + 0x3F) >> 6;
    return y;
}

// LOG, SUBTB and QUAN: the code of the difference d with scale factor y.
int quantize(int d, int y, const g726_rate& r) {
    int16_t magnitude = static_cast<int16_t>(std::abs(d));
    int exponent = top_bit(static_cast<unsigned>(magnitude >> 1)) + 1;
    int mantissa = ((magnitude << 7) >> exponent) & 0x7F;
    int16_t log_magnitude = static_cast<int16_t>((exponent << 7) + mantissa);
    int16_t normalised = static_cast<int16_t>(log_magnitude - static_cast<int16_t>(y >> 2));
    int levels = (r.quantizer_states - 1) >> 1;
    int i = 0;
    while (i < levels && normalised >= r.decision_levels[i]) ++i;
    if (d < 0) return (levels << 1) + 1 - i;
    // Without a zero level the smallest positive code is the complement.
    if (i == 0 && (r.quantizer_states & 1)) return r.quantizer_states;
    return i;
}

// ADDA and ANTILOG: the quantized difference dq in sign-and-magnitude.
int16_t reconstruct(bool negative, int dqln, int y) {
    int16_t dql = static_cast<int16_t>(dqln + (y >> 2));
    if (dql < 0) return static_cast<int16_t>(negative ? -0x8000 : 0);
    int exponent = (dql >> 7) & 15;
    int mantissa = 128 + (dql & 127);
    int16_t dq = static_cast<int16_t>((mantissa << 7) >> (14 - exponent));
    return static_cast<int16_t>(negative ? dq - 0x8000 : dq);
}

// FLOAT A and FLOAT B: a signal in the 4-bit exponent, 6-bit mantissa
// format, with 0x400 subtracted for negative values.
int32_t to_float_format(int magnitude, bool negative) {
    if (magnitude == 0) return static_cast<int16_t>(negative ? 0xFC20 : 0x20);
    int exponent = top_bit(static_cast<unsigned>(magnitude)) + 1;
    int value = (exponent << 6) + ((magnitude << 6) >> exponent);
    return static_cast<int16_t>(negative ? value - 0x400 : value);
}

// The state updates of one step: scale factor adaptation, predictor
// coefficients, the delay lines, tone and transition detection and the
// adaptation speed.
void update(g726_state& s, const g726_rate& r, int y, int wi, int fi, int dq, int sr, int dqsez) {
    int pk0 = dqsez < 0 ? 1 : 0;
    int16_t magnitude = static_cast<int16_t>(dq & 0x7FFF);

    // TRANS: a large difference while a tone was detected marks a
    // transition.
    int ylint = s.yl >> 15;
    int ylfrac = (s.yl >> 10) & 0x1F;
    int threshold = ylint > 9 ? 31 << 10 : (32 + ylfrac) << ylint;
    int dqthr = (threshold + (threshold >> 1)) >> 1;
    bool transition = s.td != 0 && magnitude > dqthr;

    // FUNCTW, FILTD, LIMB, FILTE.
    int yu = static_cast<int16_t>(y + ((wi - y) >> 5));
    s.yu = yu < 544 ? 544 : yu > 5120 ? 5120 : yu;
    s.yl += s.yu + ((-s.yl) >> 6);

    int a2p = 0;
    if (transition) {
        s.a[0] = s.a[1] = 0;
        for (int32_t& bi : s.b) bi = 0;
    } else {
        // UPA2 and LIMC.
        int pks1 = pk0 ^ s.pk[0];
        a2p = static_cast<int16_t>(s.a[1] - (s.a[1] >> 7));
        if (dqsez != 0) {
            int fa1 = pks1 ? s.a[0] : -s.a[0];
            if (fa1 < -8191)
                a2p -= 0x100;
            else if (fa1 > 8191)
                a2p += 0xFF;
            else
                a2p += fa1 >> 5;
            if (pk0 ^ s.pk[1]) {
                if (a2p <= -12160)
                    a2p = -12288;
                else if (a2p >= 12416)
                    a2p = 12288;
                else
                    a2p -= 0x80;
            } else if (a2p <= -12416) {
                a2p = -12288;
            } else if (a2p >= 12160) {
                a2p = 12288;
            } else {
                a2p += 0x80;
            }
        }
        s.a[1] = static_cast<int16_t>(a2p);
        // UPA1 and LIMD.
        int a1 = s.a[0] - (s.a[0] >> 8);
        if (dqsez != 0) a1 += pks1 == 0 ? 192 : -192;
        int a1ul = 15360 - a2p;
        if (a1 < -a1ul)
            a1 = -a1ul;
        else if (a1 > a1ul)
            a1 = a1ul;
        s.a[0] = static_cast<int16_t>(a1);
        // UPB and XOR.
        int leak = r.bits == 5 ? 9 : 8;
        for (int i = 0; i < 6; ++i) {
            int bi = s.b[i] - (s.b[i] >> leak);
            if (dq & 0x7FFF) bi += (dq ^ s.dq[i]) >= 0 ? 128 : -128;
            s.b[i] = static_cast<int16_t>(bi);
        }
    }

    for (int i = 5; i > 0; --i) s.dq[i] = s.dq[i - 1];
    s.dq[0] = to_float_format(magnitude, dq < 0);
    s.sr[1] = s.sr[0];
    if (sr <= -32768)
        s.sr[0] = static_cast<int16_t>(0xFC20);
    else
        s.sr[0] = to_float_format(sr < 0 ? -sr : sr, sr < 0);
    s.pk[1] = s.pk[0];
    s.pk[0] = pk0;

    // TONE: a small second pole coefficient suggests a modem tone.
    s.td = transition ? 0 : a2p < -11776 ? 1 : 0;

    // FILTA, FILTB and the speed control.
    s.dms = static_cast<int16_t>(s.dms + ((static_cast<int16_t>(fi) - s.dms) >> 5));
    s.dml = static_cast<int16_t>(s.dml + ((static_cast<int16_t>(fi << 2) - s.dml) >> 7));
    if (transition)
        s.ap = 256;
    else if (y < 1536 || s.td || std::abs((s.dms << 2) - s.dml) >= (s.dml >> 3))
        s.ap = static_cast<int16_t>(s.ap + ((0x200 - s.ap) >> 4));
    else
        s.ap = static_cast<int16_t>(s.ap + ((-s.ap) >> 4));
}

}  // namespace

void g726_reset(g726_state& state) {
    int bits = state.code_size;
    state = g726_state{};
    state.code_size = bits;
}

void g726_set_code_size(g726_state& state, int bits) { state.code_size = bits >= 2 && bits <= 5 ? bits : 4; }

int g726_step(g726_state& s, int value, bool encode) {
    const g726_rate& r = rate_of(s);
    int16_t sezi = zero_estimate(s);
    int16_t sei = static_cast<int16_t>(sezi + pole_estimate(s));
    int16_t se = static_cast<int16_t>(sei >> 1);
    int y = scale_factor(s);
    int code;
    if (encode) {
        int16_t d = static_cast<int16_t>((value >> 2) - se);
        code = quantize(d, y, r);
    } else {
        code = value & ((1 << r.bits) - 1);
    }
    int16_t dq = reconstruct((code & r.sign_bit) != 0, r.dqln[code], y);
    int16_t sr = static_cast<int16_t>(dq < 0 ? se - (dq & r.magnitude_mask) : se + dq);
    int16_t dqsez = static_cast<int16_t>(sr + (sezi >> 1) - se);
    update(s, r, y, r.wi[code], r.fi[code], dq, sr, dqsez);
    if (encode) return code;
    int limited = sr < -8192 ? -8192 : sr > 8191 ? 8191 : sr;
    return limited * 4;
}

int g726_encode_sample(g726_state& state, int16_t sample) { return g726_step(state, sample, true); }

int16_t g726_decode_code(g726_state& state, int code) { return static_cast<int16_t>(g726_step(state, code, false)); }
