// SHA-256, SHA-384 and SHA-512 (FIPS 180-4) from one implementation,
// parameterised by word width, block size, round count, round constants,
// initial values and digest length.
//
// The block function keeps the eight working variables in registers and runs
// the rounds in groups of 16 through one round macro; round i addresses
// variable k (a = 0 ... h = 7) as entry (k - i) mod 8 by renaming instead of
// moving the variables.  The schedule is a ring of 16 words: the first group
// takes them from the block, the later groups expand them in place.
//
// SHA-256 also runs on the CPU's SHA instructions where it has them
// (crypto/cpu_features.h chooses; the results are identical): two rounds per
// SHA256RNDS2 on the state held as ABEF and CDGH, the schedule four words at
// a time by SHA256MSG1 and SHA256MSG2 in a ring of four registers.
#include <immintrin.h>

#include <bit>
#include <type_traits>
#include <utility>

#include "crypto/byte_order.h"
#include "crypto/cpu_features.h"
#include "crypto/digest.h"

namespace {

// A compile-time parameter set passed as `T` to the templates below; its members are all static,
// so no object of it is made. `rounds` must stay a multiple of 16, because the portable code runs
// whole groups of 16.
struct sha256_params {
    using word = uint32_t;
    static constexpr int block_bytes = 64;
    static constexpr int rounds = 64;
    static constexpr int length_bytes = 8;  // the bit length field
    // Both implementations read this table: the portable one a word per round, the SHA-instruction
    // one four words at a time from `k + 4 * i`. The entries must therefore stay contiguous and in
    // round order.
    static constexpr uint32_t k[64] = {
        0x428a2f98u, 0x71374491u, 0xb5c0fbcfu, 0xe9b5dba5u, 0x3956c25bu, 0x59f111f1u, 0x923f82a4u, 0xab1c5ed5u,
        0xd807aa98u, 0x12835b01u, 0x243185beu, 0x550c7dc3u, 0x72be5d74u, 0x80deb1feu, 0x9bdc06a7u, 0xc19bf174u,
        0xe49b69c1u, 0xefbe4786u, 0x0fc19dc6u, 0x240ca1ccu, 0x2de92c6fu, 0x4a7484aau, 0x5cb0a9dcu, 0x76f988dau,
        0x983e5152u, 0xa831c66du, 0xb00327c8u, 0xbf597fc7u, 0xc6e00bf3u, 0xd5a79147u, 0x06ca6351u, 0x14292967u,
        0x27b70a85u, 0x2e1b2138u, 0x4d2c6dfcu, 0x53380d13u, 0x650a7354u, 0x766a0abbu, 0x81c2c92eu, 0x92722c85u,
        0xa2bfe8a1u, 0xa81a664bu, 0xc24b8b70u, 0xc76c51a3u, 0xd192e819u, 0xd6990624u, 0xf40e3585u, 0x106aa070u,
        0x19a4c116u, 0x1e376c08u, 0x2748774cu, 0x34b0bcb5u, 0x391c0cb3u, 0x4ed8aa4au, 0x5b9cca4fu, 0x682e6ff3u,
        0x748f82eeu, 0x78a5636fu, 0x84c87814u, 0x8cc70208u, 0x90befffau, 0xa4506cebu, 0xbef9a3f7u, 0xc67178f2u,
    };
    static word load(const uint8_t* p) { return load_be32(p); }
    static void store(uint8_t* p, word v) { store_be32(p, v); }
    static word big0(word x) { return std::rotr(x, 2) ^ std::rotr(x, 13) ^ std::rotr(x, 22); }
    static word big1(word x) { return std::rotr(x, 6) ^ std::rotr(x, 11) ^ std::rotr(x, 25); }
    // Unlike big0 and big1, the last term of the two schedule functions is a shift, so its low
    // bits drop out instead of coming round again.
    static word small0(word x) { return std::rotr(x, 7) ^ std::rotr(x, 18) ^ (x >> 3); }
    static word small1(word x) { return std::rotr(x, 17) ^ std::rotr(x, 19) ^ (x >> 10); }
};

// Used for SHA-384 as well as SHA-512; the two differ in the initial values and in how many state
// words are written out.
struct sha512_params {
    using word = uint64_t;
    static constexpr int block_bytes = 128;
    static constexpr int rounds = 80;
    static constexpr int length_bytes = 16;
    static constexpr uint64_t k[80] = {
        0x428a2f98d728ae22ull, 0x7137449123ef65cdull, 0xb5c0fbcfec4d3b2full, 0xe9b5dba58189dbbcull,
        0x3956c25bf348b538ull, 0x59f111f1b605d019ull, 0x923f82a4af194f9bull, 0xab1c5ed5da6d8118ull,
        0xd807aa98a3030242ull, 0x12835b0145706fbeull, 0x243185be4ee4b28cull, 0x550c7dc3d5ffb4e2ull,
        0x72be5d74f27b896full, 0x80deb1fe3b1696b1ull, 0x9bdc06a725c71235ull, 0xc19bf174cf692694ull,
        0xe49b69c19ef14ad2ull, 0xefbe4786384f25e3ull, 0x0fc19dc68b8cd5b5ull, 0x240ca1cc77ac9c65ull,
        0x2de92c6f592b0275ull, 0x4a7484aa6ea6e483ull, 0x5cb0a9dcbd41fbd4ull, 0x76f988da831153b5ull,
        0x983e5152ee66dfabull, 0xa831c66d2db43210ull, 0xb00327c898fb213full, 0xbf597fc7beef0ee4ull,
        0xc6e00bf33da88fc2ull, 0xd5a79147930aa725ull, 0x06ca6351e003826full, 0x142929670a0e6e70ull,
        0x27b70a8546d22ffcull, 0x2e1b21385c26c926ull, 0x4d2c6dfc5ac42aedull, 0x53380d139d95b3dfull,
        0x650a73548baf63deull, 0x766a0abb3c77b2a8ull, 0x81c2c92e47edaee6ull, 0x92722c851482353bull,
        0xa2bfe8a14cf10364ull, 0xa81a664bbc423001ull, 0xc24b8b70d0f89791ull, 0xc76c51a30654be30ull,
        0xd192e819d6ef5218ull, 0xd69906245565a910ull, 0xf40e35855771202aull, 0x106aa07032bbd1b8ull,
        0x19a4c116b8d2d0c8ull, 0x1e376c085141ab53ull, 0x2748774cdf8eeb99ull, 0x34b0bcb5e19b48a8ull,
        0x391c0cb3c5c95a63ull, 0x4ed8aa4ae3418acbull, 0x5b9cca4f7763e373ull, 0x682e6ff3d6b2b8a3ull,
        0x748f82ee5defb2fcull, 0x78a5636f43172f60ull, 0x84c87814a1f0ab72ull, 0x8cc702081a6439ecull,
        0x90befffa23631e28ull, 0xa4506cebde82bde9ull, 0xbef9a3f7b2c67915ull, 0xc67178f2e372532bull,
        0xca273eceea26619cull, 0xd186b8c721c0c207ull, 0xeada7dd6cde0eb1eull, 0xf57d4f7fee6ed178ull,
        0x06f067aa72176fbaull, 0x0a637dc5a2c898a6ull, 0x113f9804bef90daeull, 0x1b710b35131c471bull,
        0x28db77f523047d84ull, 0x32caab7b40c72493ull, 0x3c9ebe0a15c9bebcull, 0x431d67c49c100d4cull,
        0x4cc5d4becb3e42b6ull, 0x597f299cfc657e2aull, 0x5fcb6fab3ad6faecull, 0x6c44198c4a475817ull,
    };
    static word load(const uint8_t* p) { return load_be64(p); }
    static void store(uint8_t* p, word v) { store_be64(p, v); }
    static word big0(word x) { return std::rotr(x, 28) ^ std::rotr(x, 34) ^ std::rotr(x, 39); }
    static word big1(word x) { return std::rotr(x, 14) ^ std::rotr(x, 18) ^ std::rotr(x, 41); }
    static word small0(word x) { return std::rotr(x, 1) ^ std::rotr(x, 8) ^ (x >> 7); }
    static word small1(word x) { return std::rotr(x, 19) ^ std::rotr(x, 61) ^ (x >> 6); }
};

constexpr uint32_t sha256_initial[8] = {
    0x6a09e667u, 0xbb67ae85u, 0x3c6ef372u, 0xa54ff53au, 0x510e527fu, 0x9b05688cu, 0x1f83d9abu, 0x5be0cd19u,
};

// Separate starting values keep a SHA-384 digest from being just the first 48 bytes of the SHA-512
// digest of the same data.
constexpr uint64_t sha384_initial[8] = {
    0xcbbb9d5dc1059ed8ull, 0x629a292a367cd507ull, 0x9159015a3070dd17ull, 0x152fecd8f70e5939ull,
    0x67332667ffc00b31ull, 0x8eb44a8768581511ull, 0xdb0c2e0d64f98fa7ull, 0x47b5481dbefa4fa4ull,
};

constexpr uint64_t sha512_initial[8] = {
    0x6a09e667f3bcc908ull, 0xbb67ae8584caa73bull, 0x3c6ef372fe94f82bull, 0xa54ff53a5f1d36f1ull,
    0x510e527fade682d1ull, 0x9b05688c2b3e6c1full, 0x1f83d9abfb41bd6bull, 0x5be0cd19137e2179ull,
};

// Expects `word`, `T` and the group's base round `j` in the enclosing function. Just d and h
// change: they become the next round's e and a once the names rotate. `g ^ (e & (f ^ g))` takes
// f's bit where e has a 1 and g's where it has a 0; the last term of h is the bitwise majority of
// a, b and c. `wi` must appear exactly once, since the expanding form modifies the ring when
// evaluated.
#define SHA2_ROUND(a, b, c, d, e, f, g, h, i, wi)                              \
    {                                                                          \
        word t1 = h + T::big1(e) + (g ^ (e & (f ^ g))) + T::k[j + (i)] + (wi); \
        d += t1;                                                               \
        h = t1 + T::big0(a) + ((a & b) | (c & (a | b)));                       \
    }

// Each line shifts the names one place to the right, so after 8 rounds they are back where they
// began. 16 rounds are two full turns, which lets the next group start with a in first place
// again.
#define SHA2_GROUP(wi)                             \
    SHA2_ROUND(a, b, c, d, e, f, g, h, 0, wi(0))   \
    SHA2_ROUND(h, a, b, c, d, e, f, g, 1, wi(1))   \
    SHA2_ROUND(g, h, a, b, c, d, e, f, 2, wi(2))   \
    SHA2_ROUND(f, g, h, a, b, c, d, e, 3, wi(3))   \
    SHA2_ROUND(e, f, g, h, a, b, c, d, 4, wi(4))   \
    SHA2_ROUND(d, e, f, g, h, a, b, c, 5, wi(5))   \
    SHA2_ROUND(c, d, e, f, g, h, a, b, 6, wi(6))   \
    SHA2_ROUND(b, c, d, e, f, g, h, a, 7, wi(7))   \
    SHA2_ROUND(a, b, c, d, e, f, g, h, 8, wi(8))   \
    SHA2_ROUND(h, a, b, c, d, e, f, g, 9, wi(9))   \
    SHA2_ROUND(g, h, a, b, c, d, e, f, 10, wi(10)) \
    SHA2_ROUND(f, g, h, a, b, c, d, e, 11, wi(11)) \
    SHA2_ROUND(e, f, g, h, a, b, c, d, 12, wi(12)) \
    SHA2_ROUND(d, e, f, g, h, a, b, c, 13, wi(13)) \
    SHA2_ROUND(c, d, e, f, g, h, a, b, 14, wi(14)) \
    SHA2_ROUND(b, c, d, e, f, g, h, a, 15, wi(15))

// Schedule word i of the first group, and of the later groups:
// W[i] += s1(W[i-2]) + W[i-7] + s0(W[i-15]) in the ring of 16.
#define SHA2_FROM_BLOCK(i) w[i]
// The offsets are the negative distances modulo 16: -2 is +14, -7 is +9, -15 is +1. In the group
// at j = 16, i = 0 turns W[0] into W[16] from W[14], W[9] and W[1]; i = 2 then reads slot 0 and
// needs W[16] there, so the words must be expanded in ascending order.
#define SHA2_EXPANDED(i) (w[i] += T::small1(w[((i) + 14) & 15]) + w[((i) + 9) & 15] + T::small0(w[((i) + 1) & 15]))

template <class T>
void sha2_blocks_portable(typename T::word* state, const uint8_t* p, size_t count) {
    using word = typename T::word;
    // These locals carry the chaining value from block to block, so `state` is loaded once per
    // call and not once per block.
    word a = state[0], b = state[1], c = state[2], d = state[3];
    word e = state[4], f = state[5], g = state[6], h = state[7];
    for (; count; --count, p += T::block_bytes) {
        word w[16];
        // Sixteen words fill one block exactly: 16 * 4 = 64 bytes for SHA-256 and 16 * 8 = 128 for
        // SHA-512.
        for (int i = 0; i < 16; ++i) w[i] = T::load(p + i * static_cast<int>(sizeof(word)));
        // The round macro reads this variable by name to index the constants; it is 0 for the
        // group that takes its words straight from the block.
        int j = 0;
        SHA2_GROUP(SHA2_FROM_BLOCK)
        for (j = 16; j < T::rounds; j += 16) {
            SHA2_GROUP(SHA2_EXPANDED)
        }
        // `state` still holds the value from before this block, so each line adds it to the result
        // of the rounds and leaves the sum in both places, ready for the next block. The names
        // match the state order because the round count is a multiple of 8.
        a = state[0] += a;
        b = state[1] += b;
        c = state[2] += c;
        d = state[3] += d;
        e = state[4] += e;
        f = state[5] += f;
        g = state[6] += g;
        h = state[7] += h;
    }
}

#undef SHA2_ROUND
#undef SHA2_GROUP
#undef SHA2_FROM_BLOCK
#undef SHA2_EXPANDED

// Rounds 4i to 4i + 3: the schedule words W[4i .. 4i+3] (loaded for i < 4,
// else W[t] = s1(W[t-2]) + W[t-7] + s0(W[t-15]) + W[t-16] from the ring w,
// whose entry i % 4 holds W[4(i-4) ..] until it is replaced), plus the round
// constants, then two SHA256RNDS2; the second swaps the roles of the two
// state registers back.
template <int i>
CALVORN_SHA_INSTRUCTIONS inline void sha256_hw_four_rounds(__m128i& abef, __m128i& cdgh, __m128i* w, const uint8_t* p) {
    // Reverses the bytes inside each 32-bit lane but keeps the lanes in order, so W[4i] lands in
    // the lowest lane, where the constants' load and SHA256RNDS2 expect the earliest round.
    const __m128i swap = _mm_set_epi64x(0x0c0d0e0f08090a0bll, 0x0405060700010203ll);
    if constexpr (i < 4) {
        w[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i)), swap);
    } else {
        // SHA256MSG1 gives W[t-16] + s0(W[t-15]); the shift by 4 bytes across two registers gives
        // W[t-7]. For i = 4, t runs from 16 to 19 and the shifted words are W[9] to W[12].
        __m128i x = _mm_add_epi32(_mm_sha256msg1_epu32(w[i & 3], w[(i + 1) & 3]),
                                  _mm_alignr_epi8(w[(i + 3) & 3], w[(i + 2) & 3], 4));
        // Adds s1(W[t-2]). The upper two words depend on the two new lower ones (W[18] needs
        // W[16]), which the instruction resolves itself. The result replaces the oldest four
        // words.
        w[i & 3] = _mm_sha256msg2_epu32(x, w[(i + 3) & 3]);
    }
    __m128i m = _mm_add_epi32(w[i & 3], _mm_loadu_si128(reinterpret_cast<const __m128i*>(sha256_params::k + 4 * i)));
    // SHA256RNDS2 uses the two low words of m and returns the new ABEF. The old ABEF is by
    // definition the new CDGH, so no second result is needed; `cdgh` briefly holds the newer half.
    cdgh = _mm_sha256rnds2_epu32(cdgh, abef, m);
    // 0x0E brings the two high words of m, for rounds 4i + 2 and 4i + 3, down to where the
    // instruction reads them.
    abef = _mm_sha256rnds2_epu32(abef, cdgh, _mm_shuffle_epi32(m, 0x0E));
}

// The fold over the comma operator runs the steps strictly from left to right, which the ring and
// the state both need. Sixteen indices of four rounds each make the 64 rounds.
template <size_t... I>
CALVORN_SHA_INSTRUCTIONS inline void sha256_hw_rounds(__m128i& abef, __m128i& cdgh, __m128i* w, const uint8_t* p,
                                                      std::index_sequence<I...>) {
    (sha256_hw_four_rounds<I>(abef, cdgh, w, p), ...);
}

// Must run only on a CPU that has these instructions; `sha2_blocks` checks that before calling.
CALVORN_SHA_INSTRUCTIONS void sha256_blocks_instructions(uint32_t* state, const uint8_t* p, size_t count) {
    __m128i dcba = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state));
    __m128i hgfe = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 4));
    // Register names list the words from highest to lowest lane. 0xB1 swaps neighbours (dcba to
    // cdab) and 0x1B reverses all four (hgfe to efgh), so that the next two steps can join halves
    // into ABEF and CDGH.
    __m128i cdab = _mm_shuffle_epi32(dcba, 0xB1);
    __m128i efgh = _mm_shuffle_epi32(hgfe, 0x1B);
    __m128i abef = _mm_alignr_epi8(cdab, efgh, 8);
    __m128i cdgh = _mm_blend_epi16(efgh, cdab, 0xF0);
    for (; count; --count, p += 64) {
        const __m128i abef0 = abef, cdgh0 = cdgh;
        __m128i w[4];
        sha256_hw_rounds(abef, cdgh, w, p, std::make_index_sequence<16>());
        abef = _mm_add_epi32(abef, abef0);
        cdgh = _mm_add_epi32(cdgh, cdgh0);
    }
    // The inverse of the reordering before the loop: back to dcba and hgfe, which store as
    // state[0] to state[7] in order.
    __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
    __m128i dchg = _mm_shuffle_epi32(cdgh, 0xB1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_blend_epi16(feba, dchg, 0xF0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4), _mm_alignr_epi8(dchg, feba, 8));
}

template <class T>
void sha2_blocks(typename T::word* state, const uint8_t* p, size_t count) {
    // The condition must be resolved at compile time: for SHA-512 the state is 64-bit words, and
    // the call inside would not compile.
    if constexpr (std::is_same_v<T, sha256_params>) {
        if (sha_instructions_in_use()) {
            sha256_blocks_instructions(state, p, count);
            return;
        }
    }
    sha2_blocks_portable<T>(state, p, count);
}

// Copies input into the block buffer; whole blocks of the input are hashed
// where they lie.
template <class T>
void sha2_update(int32_t& fill, uint64_t& byte_count, typename T::word* state, uint8_t* block, const void* data,
                 int length) {
    // Returns before `data` is touched, so an empty update may pass a null pointer.
    if (length <= 0) return;
    const auto* in = static_cast<const uint8_t*>(data);
    int n = length;
    // Between calls `fill` is 0 to block_bytes - 1, and `byte_count` covers hashed blocks without
    // the buffered bytes. With 64-byte blocks, fill 60 and 100 new bytes: 4 complete the buffer,
    // 64 are hashed in place, and 32 stay buffered.
    if (fill > 0) {
        int take = T::block_bytes - fill < n ? T::block_bytes - fill : n;
        memcpy(block + fill, in, static_cast<size_t>(take));
        fill += take;
        in += take;
        n -= take;
        if (fill < T::block_bytes) return;
        sha2_blocks<T>(state, block, 1);
        byte_count += T::block_bytes;
        fill = 0;
    }
    if (n >= T::block_bytes) {
        size_t whole = static_cast<size_t>(n / T::block_bytes);
        sha2_blocks<T>(state, in, whole);
        byte_count += whole * T::block_bytes;
        in += whole * T::block_bytes;
        n -= static_cast<int>(whole * T::block_bytes);
    }
    // `fill` is 0 here, either from the start or because the buffer was just hashed, so the rest
    // goes to the front of the block.
    if (n > 0) {
        memcpy(block, in, static_cast<size_t>(n));
        fill = n;
    }
}

// Pads, appends the bit length (64 or 128 bits, big-endian), writes the first
// `digest_words` state words big-endian and re-initialises the context.
template <class T>
void sha2_finish(int32_t& fill, uint64_t& byte_count, typename T::word* state, uint8_t* block,
                 const typename T::word* initial, uint8_t* digest, int digest_words) {
    // Adds the bytes still buffered, which `sha2_update` leaves uncounted; this must come before
    // the padding advances `fill`.
    byte_count += static_cast<uint64_t>(fill);
    // There is room for this byte because `sha2_update` never leaves a full buffer behind.
    block[fill++] = 0x80;
    // The length field must fit after the marker byte. For SHA-256 the limit is 56: 55 buffered
    // bytes give fill 56 and one last block, while 56 give 57 and need an extra block.
    if (fill > T::block_bytes - T::length_bytes) {
        memset(block + fill, 0, static_cast<size_t>(T::block_bytes - fill));
        sha2_blocks<T>(state, block, 1);
        fill = 0;
    }
    memset(block + fill, 0, static_cast<size_t>(T::block_bytes - 8 - fill));
    // The byte count times 8; for a 128-bit field its top bits go into the
    // word before (already zeroed above).
    if constexpr (T::length_bytes == 16) store_be64(block + T::block_bytes - 16, byte_count >> 61);
    store_be64(block + T::block_bytes - 8, byte_count << 3);
    sha2_blocks<T>(state, block, 1);
    for (int i = 0; i < digest_words; ++i) T::store(digest + i * static_cast<int>(sizeof(*state)), state[i]);
    // Makes the context ready for a new message, as `sha512_crypt` relies on when it reuses one
    // context for all its digests. `initial` must be the same table the constructor used.
    memcpy(state, initial, 8 * sizeof(*state));
    memset(block, 0, T::block_bytes);
    fill = 0;
    byte_count = 0;
}

}  // namespace

// SHA-256

sha256_context::sha256_context() : fill(0), byte_count(0) { memcpy(state, sha256_initial, sizeof(state)); }

void sha256_context::update(const void* data, int length) {
    sha2_update<sha256_params>(fill, byte_count, state, block, data, length);
}

void sha256_context::update(const str& data) { update(data.c_str(), data.length()); }

void sha256_context::final(uint8_t digest[32]) {
    sha2_finish<sha256_params>(fill, byte_count, state, block, sha256_initial, digest, 8);
}

// Returns the 32 raw bytes, not hexadecimal text; the explicit length matters because a digest may
// contain zero bytes. The context is fresh afterwards, so a second call gives the digest of the
// empty message.
str sha256_context::final_str() {
    uint8_t digest[32];
    final(digest);
    return str(digest, 32);
}

str sha256_raw(const str& data) {
    sha256_context c;
    c.update(data);
    return c.final_str();
}

// SHA-384: SHA-512 with its own initial values, cut to six words.

sha384_context::sha384_context() : fill(0), byte_count(0) { memcpy(state, sha384_initial, sizeof(state)); }

void sha384_context::update(const void* data, int length) {
    sha2_update<sha512_params>(fill, byte_count, state, block, data, length);
}

void sha384_context::update(const str& data) { update(data.c_str(), data.length()); }

void sha384_context::final(uint8_t digest[48]) {
    // Six words of 8 bytes make the 48-byte digest. The SHA-384 table has to be passed here too,
    // or the next message on this context would start from the wrong values.
    sha2_finish<sha512_params>(fill, byte_count, state, block, sha384_initial, digest, 6);
}

str sha384_context::final_str() {
    uint8_t digest[48];
    final(digest);
    return str(digest, 48);
}

str sha384_raw(const str& data) {
    sha384_context c;
    c.update(data);
    return c.final_str();
}

// SHA-512

sha512_context::sha512_context() : fill(0), byte_count(0) { memcpy(state, sha512_initial, sizeof(state)); }

void sha512_context::update(const void* data, int length) {
    sha2_update<sha512_params>(fill, byte_count, state, block, data, length);
}

void sha512_context::update(const str& data) { update(data.c_str(), data.length()); }

void sha512_context::final(uint8_t digest[64]) {
    sha2_finish<sha512_params>(fill, byte_count, state, block, sha512_initial, digest, 8);
}

str sha512_context::final_str() {
    uint8_t digest[64];
    final(digest);
    return str(digest, 64);
}

str sha512_raw(const str& data) {
    sha512_context c;
    c.update(data);
    return c.final_str();
}
