// SHA-1 (FIPS 180-4), in two implementations that give identical results
// (crypto/cpu_features.h chooses):
//  - portable: the 80 rounds as straight-line code; the five working
//    variables are renamed from round to round instead of moved, and the
//    message schedule is a ring of 16 words expanded in place;
//  - the CPU's SHA instructions: four rounds per SHA1RNDS4, the schedule four
//    words at a time by SHA1MSG1 and SHA1MSG2 in a ring of four registers.
#include <immintrin.h>

#include <bit>
#include <utility>

#include "crypto/block_feed.h"
#include "crypto/byte_order.h"
#include "crypto/cpu_features.h"
#include "crypto/digest.h"

namespace {

#define SHA1_CH(b, c, d) ((d) ^ ((b) & ((c) ^ (d))))
#define SHA1_PARITY(b, c, d) ((b) ^ (c) ^ (d))
#define SHA1_MAJ(b, c, d) (((b) & (c)) | ((d) & ((b) | (c))))

// Schedule word i: from the block for the first 16 rounds, then expanded
// into the ring.
#define SHA1_W(i)         \
    ((i) < 16 ? w[(i)&15] \
              : (w[(i)&15] = std::rotl(w[((i) + 13) & 15] ^ w[((i) + 8) & 15] ^ w[((i) + 2) & 15] ^ w[(i)&15], 1)))

#define SHA1_ROUND(f, k, a, b, c, d, e, i)               \
    e += std::rotl(a, 5) + f(b, c, d) + (k) + SHA1_W(i); \
    b = std::rotl(b, 30)

#define SHA1_FIVE(f, k, i)                  \
    SHA1_ROUND(f, k, a, b, c, d, e, i);     \
    SHA1_ROUND(f, k, e, a, b, c, d, i + 1); \
    SHA1_ROUND(f, k, d, e, a, b, c, i + 2); \
    SHA1_ROUND(f, k, c, d, e, a, b, i + 3); \
    SHA1_ROUND(f, k, b, c, d, e, a, i + 4)

#define SHA1_TWENTY(f, k, i) \
    SHA1_FIVE(f, k, i);      \
    SHA1_FIVE(f, k, i + 5);  \
    SHA1_FIVE(f, k, i + 10); \
    SHA1_FIVE(f, k, i + 15)

void sha1_blocks_portable(uint32_t* state, const uint8_t* p, size_t count) {
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
    for (; count; --count, p += 64) {
        uint32_t w[16];
        for (int i = 0; i < 16; ++i) w[i] = load_be32(p + 4 * i);
        uint32_t a0 = a, b0 = b, c0 = c, d0 = d, e0 = e;
        SHA1_TWENTY(SHA1_CH, 0x5a827999u, 0);
        SHA1_TWENTY(SHA1_PARITY, 0x6ed9eba1u, 20);
        SHA1_TWENTY(SHA1_MAJ, 0x8f1bbcdcu, 40);
        SHA1_TWENTY(SHA1_PARITY, 0xca62c1d6u, 60);
        a += a0;
        b += b0;
        c += c0;
        d += d0;
        e += e0;
    }
    state[0] = a;
    state[1] = b;
    state[2] = c;
    state[3] = d;
    state[4] = e;
}

#undef SHA1_CH
#undef SHA1_PARITY
#undef SHA1_MAJ
#undef SHA1_W
#undef SHA1_ROUND
#undef SHA1_FIVE
#undef SHA1_TWENTY

// Rounds 4i to 4i + 3: the schedule words W[4i .. 4i+3] (loaded for i < 4,
// else W[t] = rotl1(W[t-3] ^ W[t-8] ^ W[t-14] ^ W[t-16]) from the ring w,
// whose entry i % 4 holds W[4(i-4) ..] until it is replaced), then E from
// the A of four rounds ago, then the rounds.  `previous` keeps ABCD of
// before the last four rounds.
template <int i>
CALVORN_SHA_INSTRUCTIONS inline void sha1_hw_four_rounds(__m128i& abcd, __m128i& e, __m128i& previous, __m128i* w,
                                                         const uint8_t* p) {
    const __m128i reverse = _mm_set_epi64x(0x0001020304050607ll, 0x08090a0b0c0d0e0fll);
    if constexpr (i < 4) {
        w[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i)), reverse);
    } else {
        w[i & 3] = _mm_sha1msg2_epu32(_mm_xor_si128(_mm_sha1msg1_epu32(w[i & 3], w[(i + 1) & 3]), w[(i + 2) & 3]),
                                      w[(i + 3) & 3]);
    }
    __m128i ew = i == 0 ? _mm_add_epi32(e, w[0]) : _mm_sha1nexte_epu32(previous, w[i & 3]);
    previous = abcd;
    abcd = _mm_sha1rnds4_epu32(abcd, ew, i / 5);
}

template <size_t... I>
CALVORN_SHA_INSTRUCTIONS inline void sha1_hw_rounds(__m128i& abcd, __m128i& e, __m128i& previous, __m128i* w,
                                                    const uint8_t* p, std::index_sequence<I...>) {
    (sha1_hw_four_rounds<I>(abcd, e, previous, w, p), ...);
}

// ABCD in one register (A in the highest word), E in the highest word of
// another.
CALVORN_SHA_INSTRUCTIONS void sha1_blocks_instructions(uint32_t* state, const uint8_t* p, size_t count) {
    __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0x1B);
    __m128i e = _mm_set_epi32(static_cast<int>(state[4]), 0, 0, 0);
    for (; count; --count, p += 64) {
        const __m128i abcd0 = abcd, e0 = e;
        __m128i w[4], previous = abcd;
        sha1_hw_rounds(abcd, e, previous, w, p, std::make_index_sequence<20>());
        e = _mm_sha1nexte_epu32(previous, e0);
        abcd = _mm_add_epi32(abcd, abcd0);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_shuffle_epi32(abcd, 0x1B));
    state[4] = static_cast<uint32_t>(_mm_extract_epi32(e, 3));
}

void sha1_blocks(uint32_t* state, const uint8_t* p, size_t count) {
    if (sha_instructions_in_use())
        sha1_blocks_instructions(state, p, count);
    else
        sha1_blocks_portable(state, p, count);
}

}  // namespace

sha1_context::sha1_context() {
    bit_count[0] = bit_count[1] = 0;
    state[0] = 0x67452301u;
    state[1] = 0xefcdab89u;
    state[2] = 0x98badcfeu;
    state[3] = 0x10325476u;
    state[4] = 0xc3d2e1f0u;
}

void sha1_context::update(const void* data, int length) {
    feed_blocks<sha1_blocks>(state, bit_count, block, data, length);
}

void sha1_context::update(const str& data) { update(data.c_str(), data.length()); }

// Pads, appends the big-endian bit count (high word first) and writes the
// state words big-endian.  The context is spent afterwards.
void sha1_context::final(uint8_t digest[20]) {
    uint8_t length[8];
    store_be32(length, bit_count[1]);
    store_be32(length + 4, bit_count[0]);
    update(padding_block, padding_length(bit_count));
    update(length, 8);
    for (int i = 0; i < 5; ++i) store_be32(digest + 4 * i, state[i]);
}

str sha1_raw(const str& data) {
    sha1_context c;
    c.update(data);
    uint8_t digest[20];
    c.final(digest);
    return str(digest, 20);
}
