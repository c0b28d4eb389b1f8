// G.711 µ-law and A-law by table lookup (g711.h).
#include "media/codecs/g711.h"

#include <array>

#include "media/codecs/sample_io.h"

namespace {

// G.711 µ-law of a 14-bit magnitude-and-sign value: bias 33, segment
// search, the result complemented.
constexpr uint8_t ulaw_of_14bit(int value) {
    // The mask complements the code and sets the sign together: segment and mantissa fill only the
    // low seven bits, so 0xFF leaves bit 7 set for values from zero up and 0x7F leaves it clear
    // for negative ones.
    int mask = 0xFF;
    if (value < 0) {
        value = -value;
        mask = 0x7F;
    }
    // The clip keeps the biased value at or below 8191, the top of segment 7; the table builder
    // passes magnitudes up to 8192.
    if (value > 8158) value = 8158;
    // The bias makes the smallest value 33, so every segment has a leading one bit just above its
    // four mantissa bits, which the 0x0F below drops.
    value += 33;
    int segment = 0;
    while (segment < 8 && value > (0x40 << segment) - 1) ++segment;
    if (segment >= 8) return static_cast<uint8_t>(0x7F ^ mask);
    // For input 100 the biased value is 133, in segment 2 (128 to 255); 133 >> 3 is 16, whose low
    // four bits are 0, so the code is 0x20 and goes out as 0xDF.
    int code = (segment << 4) | ((value >> (segment + 1)) & 0x0F);
    return static_cast<uint8_t>(code ^ mask);
}

constexpr int16_t linear_of_ulaw(uint8_t code) {
    // The complement is computed as an int, so the cast is needed to drop the high bits it sets.
    int u = static_cast<uint8_t>(~code);
    // Before the shift, 0x84 is the dropped leading bit (128) plus half a mantissa step (4). Code
    // 0xDF gives u = 0x20 and t = 132 << 2 = 528.
    int t = (((u & 0x0F) << 3) + 0x84) << ((u & 0x70) >> 4);
    // Here 0x84 is the bias of 33 scaled by 4 to the 16-bit domain, so 0xDF ends at 528 - 132 =
    // 396. A set bit 7 in the complemented code means negative.
    return static_cast<int16_t>((u & 0x80) ? 0x84 - t : t - 0x84);
}

// G.711 A-law of a 13-bit value, the even bits of the result inverted.
constexpr uint8_t alaw_of_13bit(int value) {
    // 0xD5 is the even-bit inversion 0x55 plus the sign bit, which A-law sets for values from zero
    // up.
    int mask = 0xD5;
    if (value < 0) {
        mask = 0x55;
        // The extra -1 maps -4096 to 4095 and -1 to 0, so both signs cover 0 to 4095 and no clip
        // is needed.
        value = -value - 1;
    }
    int segment = 0;
    while (segment < 8 && value > (0x20 << segment) - 1) ++segment;
    if (segment >= 8) return static_cast<uint8_t>(0x7F ^ mask);
    // Segments 0 and 1 have the same step width, hence the shared shift of 1. Input 100 is in
    // segment 2: 100 >> 2 is 25, mantissa 9, code 0x29, sent as 0xFC.
    int code = segment << 4 | ((value >> (segment < 2 ? 1 : segment)) & 0x0F);
    return static_cast<uint8_t>(code ^ mask);
}

constexpr int16_t linear_of_alaw(uint8_t code) {
    int a = code ^ 0x55;
    int magnitude = (a & 0x0F) << 4;
    int segment = (a & 0x70) >> 4;
    // Segment 0 has no implied leading bit and adds just half a step; the others add 0x108, the
    // leading bit 256 plus that half step. Code 0xFC gives (144 + 264) << 1 = 816, the middle of
    // 800 to 831.
    if (segment == 0)
        magnitude += 8;
    else
        magnitude = (magnitude + 0x108) << (segment - 1);
    return static_cast<int16_t>((a & 0x80) ? magnitude : -magnitude);
}

// Entry i holds the code of i - 8192, so a reader must add 8192 to its 14-bit value; the size and
// both offsets have to change together.
constexpr auto compression = [] {
    std::array<uint8_t, 16384> t{};
    for (int i = 0; i < 16384; ++i) t[static_cast<size_t>(i)] = ulaw_of_14bit(i - 8192);
    return t;
}();

// The same scheme for 13-bit values, with an offset of 4096.
constexpr auto alaw_compression = [] {
    std::array<uint8_t, 8192> t{};
    for (int i = 0; i < 8192; ++i) t[static_cast<size_t>(i)] = alaw_of_13bit(i - 4096);
    return t;
}();

constexpr auto alaw_expansion = [] {
    std::array<int16_t, 256> t{};
    // The counter is an int because a uint8_t would wrap before reaching 256 and the loop would
    // not end.
    for (int i = 0; i < 256; ++i) t[static_cast<size_t>(i)] = linear_of_alaw(static_cast<uint8_t>(i));
    return t;
}();

constexpr auto expansion = [] {
    std::array<int16_t, 256> t{};
    for (int i = 0; i < 256; ++i) t[static_cast<size_t>(i)] = linear_of_ulaw(static_cast<uint8_t>(i));
    return t;
}();

// The conversion tables of G.711 (µ-law code to A-law code and back), on
// the codes as sent.
constexpr uint8_t ulaw_alaw[256] = {
    42,  43,  40,  41,  46,  47,  44,  45,  34,  35,  32,  33,  38,  39,  36,  37,  58,  59,  56,  57,  62,  63,
    60,  61,  50,  51,  48,  49,  54,  55,  52,  53,  10,  11,  8,   9,   14,  15,  12,  13,  2,   3,   0,   1,
    6,   7,   4,   26,  27,  24,  25,  30,  31,  28,  29,  18,  19,  16,  17,  22,  23,  20,  21,  106, 104, 105,
    110, 111, 108, 109, 98,  99,  96,  97,  102, 103, 100, 101, 122, 120, 126, 127, 124, 125, 114, 115, 112, 113,
    118, 119, 116, 117, 75,  73,  79,  77,  66,  67,  64,  65,  70,  71,  68,  69,  90,  91,  88,  89,  94,  95,
    92,  93,  82,  82,  83,  83,  80,  80,  81,  81,  86,  86,  87,  87,  84,  84,  85,  85,  170, 171, 168, 169,
    174, 175, 172, 173, 162, 163, 160, 161, 166, 167, 164, 165, 186, 187, 184, 185, 190, 191, 188, 189, 178, 179,
    176, 177, 182, 183, 180, 181, 138, 139, 136, 137, 142, 143, 140, 141, 130, 131, 128, 129, 134, 135, 132, 154,
    155, 152, 153, 158, 159, 156, 157, 146, 147, 144, 145, 150, 151, 148, 149, 234, 232, 233, 238, 239, 236, 237,
    226, 227, 224, 225, 230, 231, 228, 229, 250, 248, 254, 255, 252, 253, 242, 243, 240, 241, 246, 247, 244, 245,
    203, 201, 207, 205, 194, 195, 192, 193, 198, 199, 196, 197, 218, 219, 216, 217, 222, 223, 220, 221, 210, 210,
    211, 211, 208, 208, 209, 209, 214, 214, 215, 215, 212, 212, 213, 213,
};
constexpr uint8_t alaw_ulaw[256] = {
    42,  43,  40,  41,  46,  47,  44,  45,  34,  35,  32,  33,  38,  39,  36,  37,  57,  58,  55,  56,  61,  62,
    59,  60,  49,  50,  47,  48,  53,  54,  51,  52,  10,  11,  8,   9,   14,  15,  12,  13,  2,   3,   0,   1,
    6,   7,   4,   5,   26,  27,  24,  25,  30,  31,  28,  29,  18,  19,  16,  17,  22,  23,  20,  21,  98,  99,
    96,  97,  102, 103, 100, 101, 93,  93,  92,  92,  95,  95,  94,  94,  116, 118, 112, 114, 124, 126, 120, 122,
    106, 107, 104, 105, 110, 111, 108, 109, 72,  73,  70,  71,  76,  77,  74,  75,  64,  65,  63,  63,  68,  69,
    66,  67,  86,  87,  84,  85,  90,  91,  88,  89,  79,  79,  78,  78,  82,  83,  80,  81,  170, 171, 168, 169,
    174, 175, 172, 173, 162, 163, 160, 161, 166, 167, 164, 165, 185, 186, 183, 184, 189, 190, 187, 188, 177, 178,
    175, 176, 181, 182, 179, 180, 138, 139, 136, 137, 142, 143, 140, 141, 130, 131, 128, 129, 134, 135, 132, 133,
    154, 155, 152, 153, 158, 159, 156, 157, 146, 147, 144, 145, 150, 151, 148, 149, 226, 227, 224, 225, 230, 231,
    228, 229, 221, 221, 220, 220, 223, 223, 222, 222, 244, 246, 240, 242, 252, 254, 248, 250, 234, 235, 232, 233,
    238, 239, 236, 237, 200, 201, 198, 199, 204, 205, 202, 203, 192, 193, 191, 191, 196, 197, 194, 195, 214, 215,
    212, 213, 218, 219, 216, 217, 207, 207, 206, 206, 210, 211, 208, 209,
};

// Input -1 already has mantissa 1, so compression never yields 0x7F, the negative zero; expansion
// still accepts it from a remote sender.
static_assert(ulaw_of_14bit(0) == 0xFF && ulaw_of_14bit(1) == 0xFE && ulaw_of_14bit(-1) == 0x7E);
// 7903 is the first value of the topmost interval: 7903 + 33 = 7936 = 31 * 256. Everything above
// it shares code 0x80.
static_assert(ulaw_of_14bit(7903) == 0x80 && ulaw_of_14bit(-7903) == 0x00);
static_assert(linear_of_ulaw(0xFF) == 0 && linear_of_ulaw(0x7F) == 0 && linear_of_ulaw(0x80) == 32124 &&
              linear_of_ulaw(0x00) == -32124);

// A-law has no zero level: the codes nearest silence expand to 8 and -8.
static_assert(linear_of_alaw(0xD5) == 8 && linear_of_alaw(0x55) == -8 && linear_of_alaw(0xAA) == 32256);
static_assert(alaw_of_13bit(0) == 0xD5 && alaw_of_13bit(-1) == 0x55 && alaw_of_13bit(4095) == 0xAA);

// Truncation toward zero, as the system's convention asks (an arithmetic
// shift would round negative samples down).
inline uint8_t compress(int16_t sample) { return compression[static_cast<size_t>(sample / 4 + 8192)]; }
// A-law takes the 13-bit value as G.711 coders do, by an arithmetic shift.
inline uint8_t compress_alaw(int16_t sample) { return alaw_compression[static_cast<size_t>((sample >> 3) + 4096)]; }

}  // namespace

uint8_t linear_to_ulaw_code(int16_t sample) { return compress(sample); }
int16_t ulaw_code_to_linear(uint8_t code) { return expansion[code]; }
// A uint8_t index cannot leave a 256-entry table, so no range check is needed here or in the
// string loops.
uint8_t ulaw_code_to_alaw(uint8_t code) { return ulaw_alaw[code]; }
uint8_t alaw_code_to_ulaw(uint8_t code) { return alaw_ulaw[code]; }

str linear_to_ulaw(const str& samples) {
    int n = samples.length() / 2;
    const uint8_t* in = byte_data(samples);
    // The lambda refers to the locals n and in, so it is valid only while this call runs; the
    // other string functions share this pattern.
    return filled_str(n, [&](uint8_t* out) {
        for (int i = 0; i < n; ++i) out[i] = compress(load_sample(in, i));
    });
}

str linear_to_alaw(const str& samples) {
    int n = samples.length() / 2;
    const uint8_t* in = byte_data(samples);
    return filled_str(n, [&](uint8_t* out) {
        for (int i = 0; i < n; ++i) out[i] = compress_alaw(load_sample(in, i));
    });
}

str ulaw_to_alaw(const str& codes) {
    int n = codes.length();
    const uint8_t* in = byte_data(codes);
    return filled_str(n, [&](uint8_t* out) {
        for (int i = 0; i < n; ++i) out[i] = ulaw_alaw[in[i]];
    });
}

str alaw_to_ulaw(const str& codes) {
    int n = codes.length();
    const uint8_t* in = byte_data(codes);
    return filled_str(n, [&](uint8_t* out) {
        for (int i = 0; i < n; ++i) out[i] = alaw_ulaw[in[i]];
    });
}

str ulaw_to_linear(const str& codes) {
    int n = codes.length();
    const uint8_t* in = byte_data(codes);
    // Each code byte becomes one 2-byte sample, so 160 codes give 320 bytes.
    return filled_str(2 * n, [&](uint8_t* bytes) {
        for (int i = 0; i < n; ++i) store_sample(bytes, i, expansion[in[i]]);
    });
}

str alaw_to_linear(const str& codes) {
    int n = codes.length();
    const uint8_t* in = byte_data(codes);
    return filled_str(2 * n, [&](uint8_t* bytes) {
        for (int i = 0; i < n; ++i) store_sample(bytes, i, alaw_expansion[in[i]]);
    });
}
