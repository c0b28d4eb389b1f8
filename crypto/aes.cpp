// AES (FIPS 197) and its CBC, CFB-128 and GCM (SP 800-38D) modes.
//
// Two implementations of the block cipher and of GHASH live here and must
// give identical results:
//  - portable: four round tables per direction (S-box and MixColumns in one
//    32-bit word per byte, little-endian), fully unrolled rounds, and GHASH
//    by Shoup's 4-bit table of multiples of H;
//  - hardware: the AES-NI round instructions and PCLMULQDQ, compiled with
//    per-function target attributes and chosen at run time when the CPU has
//    both (`aes_force_portable` switches back for tests and benchmarks).  The
//    parallel modes (CBC and CFB decryption, GCM) keep eight blocks in
//    flight; GHASH aggregates eight blocks per reduction with H^1..H^8.
// Both use the same key schedules: each word holds four key bytes in memory
// order, which is the byte layout the AES instructions load, and the
// decryption schedule is the equivalent inverse cipher's (FIPS 197 5.3.5),
// which is also what AESDEC expects.
//
// Hazards: the table lookups depend on key and data (cache timing), as in
// every table implementation; the hardware path has no such lookups.  The
// tables are built once, at the first construction of a context, before any
// thread can meet them (and under a thread-safe static guard regardless).
#include "crypto/aes.h"

#include <immintrin.h>

#include <atomic>
#include <bit>
#include <cstring>

#include "crypto/byte_order.h"
#include "crypto/cpu_features.h"

// The block code loads and stores the state with load_le32 and store_le32, and the schedules are
// built the same way, so byte 0 of a column is the low byte of its word. The hardware path loads
// the same schedule words straight from memory with load128, and that gives the right round keys
// only if the host also stores words low byte first.
static_assert(std::endian::native == std::endian::little, "the round tables assume a little-endian host");

namespace {

// build_tables fills the members in order of dependence: inverse, then sbox from it, inv_sbox from
// sbox, and the round tables from both boxes. Index k of a round table is the byte position the
// looked-up byte comes from, so a round can XOR four entries without rotating them.
struct aes_tables {
    uint8_t inverse[256];  // multiplicative inverse in GF(2^8), 0 for 0
    uint8_t sbox[256];
    uint8_t inv_sbox[256];
    uint8_t rcon[59];          // 0, then {02}^(i-1)
    uint32_t te[4][256];       // S-box with MixColumns (02 01 01 03) and rotations
    uint32_t td[4][256];       // inverse S-box with InvMixColumns (0E 09 0D 0B)
    uint32_t te_last[4][256];  // S-box byte alone in byte position k
    uint32_t td_last[4][256];
    uint8_t built;
};

aes_tables tables;  // zero until built
// Written once by build_tables. It records what the CPU can do and stays fixed, while use_hardware
// is the choice in force. aes_force_portable combines the two, so the flag cannot turn on
// instructions the CPU lacks.
bool hardware_present = false;
// Shared by all contexts in the process. Relaxed order is enough because the flag publishes no
// other data: schedules and GHASH tables are valid for both paths, so a call that sees the old
// value still gets the same result.
std::atomic<bool> use_hardware{false};

// Reduction of the 4-bit GHASH step: entry n is the XOR, over the set bits
// k of n, of 0xE100 >> (3 - k).
constexpr uint16_t ghash_reduction[16] = {0x0000, 0x1C20, 0x3840, 0x2460, 0x7080, 0x6CA0, 0x48C0, 0x54E0,
                                          0xE100, 0xFD20, 0xD940, 0xC560, 0x9180, 0x8DA0, 0xA9C0, 0xB5E0};

// Indexed by (key words - 4) / 2, so 4, 6 and 8 key words give 10, 12 and 14 rounds.
constexpr int round_count[3] = {10, 12, 14};

// Derives every table from field arithmetic instead of listing constants. The steps depend on each
// other, so their order matters. It returns a value so that it can initialise the static in
// ensure_tables.
bool build_tables() {
    tables.inverse[0] = 0;
    for (int b = 1; b < 256; ++b) {
        for (int a = 1; a < 256; ++a) {
            // Exhaustive search for the a with b * a = 1. Each non-zero element has exactly one
            // inverse, so the inner loop always ends in the break. Zero has none and gets 0, set
            // before the loop.
            if (gf256_multiply(static_cast<uint8_t>(b), static_cast<uint8_t>(a)) == 1) {
                tables.inverse[b] = static_cast<uint8_t>(a);
                break;
            }
        }
    }
    // Row k selects the bits of x whose parity becomes bit k of the result. For i = 1 the inverse
    // is 1, which meets bit 0 of the first five rows, so y = 0x1F and the S-box entry is 0x1F ^
    // 0x63 = 0x7C. For i = 0 nothing is selected and the entry is 0x63.
    static constexpr uint8_t affine_rows[8] = {0xF1, 0xE3, 0xC7, 0x8F, 0x1F, 0x3E, 0x7C, 0xF8};
    for (int i = 0; i < 256; ++i) {
        uint8_t x = tables.inverse[i];
        uint8_t y = 0;
        for (int k = 0; k < 8; ++k) y |= static_cast<uint8_t>(byte_parity(x & affine_rows[k]) << k);
        tables.sbox[i] = y ^ 0x63;
    }
    for (int v = 0; v < 256; ++v) {
        for (int j = 0; j < 256; ++j) {
            // The S-box is a permutation, so each v is found at exactly one j and no entry stays
            // unset.
            if (tables.sbox[j] == v) {
                tables.inv_sbox[v] = static_cast<uint8_t>(j);
                break;
            }
        }
    }
    tables.rcon[0] = 0;
    tables.rcon[1] = 1;
    // Doubling in the field wraps once the top bit falls out: entry 8 is 0x80, entry 9 is 0x1B and
    // entry 10 is 0x36. Entry 0 is never used by the key schedule, whose index i / nk starts at 1.
    for (int i = 2; i < 59; ++i) tables.rcon[i] = gf256_multiply(tables.rcon[i - 1], 2);
    for (int b = 0; b < 256; ++b) {
        uint8_t s = tables.sbox[b];
        uint8_t r = tables.inv_sbox[b];
        // One MixColumns column for a byte of row 0, lowest byte first. For b = 0 the S-box gives
        // 0x63, twice that is 0xC6 and three times is 0xA5, so e = 0xA56363C6.
        uint32_t e = static_cast<uint32_t>(gf256_multiply(s, 2)) | static_cast<uint32_t>(s) << 8 |
                     static_cast<uint32_t>(s) << 16 | static_cast<uint32_t>(gf256_multiply(s, 3)) << 24;
        uint32_t d =
            static_cast<uint32_t>(gf256_multiply(r, 0x0E)) | static_cast<uint32_t>(gf256_multiply(r, 0x09)) << 8 |
            static_cast<uint32_t>(gf256_multiply(r, 0x0D)) << 16 | static_cast<uint32_t>(gf256_multiply(r, 0x0B)) << 24;
        // A byte from row k contributes the same column moved down k rows, which is a left
        // rotation by 8k bits in a little-endian word. The last-round tables hold the bare
        // substituted byte in row k with zeros elsewhere, because the last round has no
        // MixColumns.
        for (int k = 0; k < 4; ++k) {
            tables.te[k][b] = std::rotl(e, 8 * k);
            tables.td[k][b] = std::rotl(d, 8 * k);
            tables.te_last[k][b] = static_cast<uint32_t>(s) << (8 * k);
            tables.td_last[k][b] = static_cast<uint32_t>(r) << (8 * k);
        }
    }
    hardware_present = cpu_crypto().aes;
    use_hardware.store(hardware_present, std::memory_order_relaxed);
    tables.built = 1;
    return true;
}

// The function-local static runs build_tables exactly once. A thread that arrives during the build
// waits for it to finish, so no caller returns to half-filled tables. Entry points that may run
// before any context exists call this themselves.
void ensure_tables() {
    static const bool done = build_tables();
    (void)done;
}

inline void xor_bytes(uint8_t* out, const uint8_t* a, const uint8_t* b, int n) {
    for (int i = 0; i < n; ++i) out[i] = a[i] ^ b[i];
}

// Compares without an early exit, so the time does not tell how much of a
// tag matched.
bool equal_constant_time(const uint8_t* a, const uint8_t* b, int n) {
    // The volatile accumulator forces a read and a write for each byte, which keeps the compiler
    // from replacing the loop with one that stops at the first difference. A set bit is never
    // cleared again, so diff is 0 at the end only if all n bytes agree.
    volatile uint8_t diff = 0;
    for (int i = 0; i < n; ++i) diff = diff | static_cast<uint8_t>(a[i] ^ b[i]);
    return diff == 0;
}

// explicit_bzero is used because a plain memset of a buffer that is not read again may be dropped
// by the optimiser, which would leave key material in memory.
void wipe(void* p, size_t n) { explicit_bzero(p, n); }

// ---- portable block cipher ----

#define CALVORN_INLINE inline __attribute__((always_inline))

// One full round: four lookups per output word.  The state lives in four
// scalars so it stays in registers.
CALVORN_INLINE void encrypt_round(uint32_t& s0, uint32_t& s1, uint32_t& s2, uint32_t& s3, const uint32_t* rk) {
    // ShiftRows is done by the choice of words: row r of output column c comes from column c + r
    // modulo 4, so t0 takes its bytes from s0, s1, s2 and s3 in turn. All four results are
    // computed before any state word is overwritten, since each of them needs the old values.
    const auto& te = tables.te;
    uint32_t t0 = te[0][s0 & 255] ^ te[1][(s1 >> 8) & 255] ^ te[2][(s2 >> 16) & 255] ^ te[3][s3 >> 24] ^ rk[0];
    uint32_t t1 = te[0][s1 & 255] ^ te[1][(s2 >> 8) & 255] ^ te[2][(s3 >> 16) & 255] ^ te[3][s0 >> 24] ^ rk[1];
    uint32_t t2 = te[0][s2 & 255] ^ te[1][(s3 >> 8) & 255] ^ te[2][(s0 >> 16) & 255] ^ te[3][s1 >> 24] ^ rk[2];
    uint32_t t3 = te[0][s3 & 255] ^ te[1][(s0 >> 8) & 255] ^ te[2][(s1 >> 16) & 255] ^ te[3][s2 >> 24] ^ rk[3];
    s0 = t0;
    s1 = t1;
    s2 = t2;
    s3 = t3;
}

// The mirror of encrypt_round: InvShiftRows moves the rows the other way, so t0 reads s0, s3, s2,
// s1. The round key is added after InvMixColumns, which is correct only with the schedule made by
// invert_schedule.
CALVORN_INLINE void decrypt_round(uint32_t& s0, uint32_t& s1, uint32_t& s2, uint32_t& s3, const uint32_t* rk) {
    const auto& td = tables.td;
    uint32_t t0 = td[0][s0 & 255] ^ td[1][(s3 >> 8) & 255] ^ td[2][(s2 >> 16) & 255] ^ td[3][s1 >> 24] ^ rk[0];
    uint32_t t1 = td[0][s1 & 255] ^ td[1][(s0 >> 8) & 255] ^ td[2][(s3 >> 16) & 255] ^ td[3][s2 >> 24] ^ rk[1];
    uint32_t t2 = td[0][s2 & 255] ^ td[1][(s1 >> 8) & 255] ^ td[2][(s0 >> 16) & 255] ^ td[3][s3 >> 24] ^ rk[2];
    uint32_t t3 = td[0][s3 & 255] ^ td[1][(s2 >> 8) & 255] ^ td[2][(s1 >> 16) & 255] ^ td[3][s0 >> 24] ^ rk[3];
    s0 = t0;
    s1 = t1;
    s2 = t2;
    s3 = t3;
}

// The rounds are unrolled: nine full rounds common to all key sizes, two
// more for 12 rounds and four more for 14, then the last round from the
// last-round tables.
void portable_encrypt(const uint32_t* rk, int rounds, const uint8_t* in, uint8_t* out) {
    // The whole input is read into the four words before anything is stored, so in and out may be
    // the same buffer; init_key relies on this when it encrypts a zero block in place.
    uint32_t s0 = load_le32(in) ^ rk[0];
    uint32_t s1 = load_le32(in + 4) ^ rk[1];
    uint32_t s2 = load_le32(in + 8) ^ rk[2];
    uint32_t s3 = load_le32(in + 12) ^ rk[3];
    encrypt_round(s0, s1, s2, s3, rk + 4);
    encrypt_round(s0, s1, s2, s3, rk + 8);
    encrypt_round(s0, s1, s2, s3, rk + 12);
    encrypt_round(s0, s1, s2, s3, rk + 16);
    encrypt_round(s0, s1, s2, s3, rk + 20);
    encrypt_round(s0, s1, s2, s3, rk + 24);
    encrypt_round(s0, s1, s2, s3, rk + 28);
    encrypt_round(s0, s1, s2, s3, rk + 32);
    encrypt_round(s0, s1, s2, s3, rk + 36);
    if (rounds > 10) {
        encrypt_round(s0, s1, s2, s3, rk + 40);
        encrypt_round(s0, s1, s2, s3, rk + 44);
        if (rounds > 12) {
            encrypt_round(s0, s1, s2, s3, rk + 48);
            encrypt_round(s0, s1, s2, s3, rk + 52);
        }
    }
    // The last round key sits at word 4 * rounds: 40, 48 or 56. For 10 rounds the full rounds used
    // words 4 to 39, so the key follows directly; for 14 rounds they went up to word 55.
    const uint32_t* k = rk + 4 * rounds;
    const auto& tl = tables.te_last;
    store_le32(out, tl[0][s0 & 255] ^ tl[1][(s1 >> 8) & 255] ^ tl[2][(s2 >> 16) & 255] ^ tl[3][s3 >> 24] ^ k[0]);
    store_le32(out + 4, tl[0][s1 & 255] ^ tl[1][(s2 >> 8) & 255] ^ tl[2][(s3 >> 16) & 255] ^ tl[3][s0 >> 24] ^ k[1]);
    store_le32(out + 8, tl[0][s2 & 255] ^ tl[1][(s3 >> 8) & 255] ^ tl[2][(s0 >> 16) & 255] ^ tl[3][s1 >> 24] ^ k[2]);
    store_le32(out + 12, tl[0][s3 & 255] ^ tl[1][(s0 >> 8) & 255] ^ tl[2][(s1 >> 16) & 255] ^ tl[3][s2 >> 24] ^ k[3]);
}

// Has the shape of portable_encrypt, with the inverse tables and the inverse schedule. The order
// of the round keys is already reversed in the schedule, so the code still walks rk upwards.
void portable_decrypt(const uint32_t* rk, int rounds, const uint8_t* in, uint8_t* out) {
    uint32_t s0 = load_le32(in) ^ rk[0];
    uint32_t s1 = load_le32(in + 4) ^ rk[1];
    uint32_t s2 = load_le32(in + 8) ^ rk[2];
    uint32_t s3 = load_le32(in + 12) ^ rk[3];
    decrypt_round(s0, s1, s2, s3, rk + 4);
    decrypt_round(s0, s1, s2, s3, rk + 8);
    decrypt_round(s0, s1, s2, s3, rk + 12);
    decrypt_round(s0, s1, s2, s3, rk + 16);
    decrypt_round(s0, s1, s2, s3, rk + 20);
    decrypt_round(s0, s1, s2, s3, rk + 24);
    decrypt_round(s0, s1, s2, s3, rk + 28);
    decrypt_round(s0, s1, s2, s3, rk + 32);
    decrypt_round(s0, s1, s2, s3, rk + 36);
    if (rounds > 10) {
        decrypt_round(s0, s1, s2, s3, rk + 40);
        decrypt_round(s0, s1, s2, s3, rk + 44);
        if (rounds > 12) {
            decrypt_round(s0, s1, s2, s3, rk + 48);
            decrypt_round(s0, s1, s2, s3, rk + 52);
        }
    }
    const uint32_t* k = rk + 4 * rounds;
    const auto& tl = tables.td_last;
    store_le32(out, tl[0][s0 & 255] ^ tl[1][(s3 >> 8) & 255] ^ tl[2][(s2 >> 16) & 255] ^ tl[3][s1 >> 24] ^ k[0]);
    store_le32(out + 4, tl[0][s1 & 255] ^ tl[1][(s0 >> 8) & 255] ^ tl[2][(s3 >> 16) & 255] ^ tl[3][s2 >> 24] ^ k[1]);
    store_le32(out + 8, tl[0][s2 & 255] ^ tl[1][(s1 >> 8) & 255] ^ tl[2][(s0 >> 16) & 255] ^ tl[3][s3 >> 24] ^ k[2]);
    store_le32(out + 12, tl[0][s3 & 255] ^ tl[1][(s2 >> 8) & 255] ^ tl[2][(s1 >> 16) & 255] ^ tl[3][s0 >> 24] ^ k[3]);
}

// ---- portable GHASH (4-bit table) ----

// out = x * H, x and out 16 bytes (may alias).  Two nibbles per byte from
// the last byte to the first: shift Z right by four bits, fold the bits
// shifted out back in with the reduction table, add the multiple of H.
void ghash_table_multiply(const uint64_t (*table)[2], const uint8_t* x, uint8_t* out) {
    // Z is held as two halves with the coefficient of x^0 in the top bit of high. A right shift by
    // four therefore multiplies by x^4, and the bits leaving low are the powers that must be
    // reduced.
    uint64_t high = 0, low = 0;
    for (int i = 15; i >= 0; --i) {
        uint8_t nibbles[2] = {static_cast<uint8_t>(x[i] & 15), static_cast<uint8_t>(x[i] >> 4)};
        for (uint8_t nibble : nibbles) {
            // r is the nibble about to be shifted out. Its reduction lands in the top 16 bits of
            // high: for r = 1 that is 0xE100 >> 3 = 0x1C20, shifted up by 48. On the first pass Z
            // is zero, so that step just loads a table entry.
            uint64_t r = low & 15;
            low = (high << 60) | (low >> 4);
            high = (high >> 4) ^ (static_cast<uint64_t>(ghash_reduction[r]) << 48) ^ table[nibble][0];
            low ^= table[nibble][1];
        }
    }
    // Output is written after x has been read completely, which is why callers can multiply a
    // block in place.
    store_be32(out, static_cast<uint32_t>(high >> 32));
    store_be32(out + 4, static_cast<uint32_t>(high));
    store_be32(out + 8, static_cast<uint32_t>(low >> 32));
    store_be32(out + 12, static_cast<uint32_t>(low));
}

// ---- hardware path ----

#define CALVORN_HW __attribute__((target("aes,pclmul,ssse3,sse4.1")))

CALVORN_HW inline __m128i load128(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
CALVORN_HW inline void store128(void* p, __m128i v) { _mm_storeu_si128(static_cast<__m128i*>(p), v); }
// GHASH numbers bits from the top bit of byte 0. With the byte order reversed, the register holds
// the polynomial with its bits exactly mirrored, the form that clmul_reduce works on.
CALVORN_HW inline __m128i byte_reverse(__m128i v) {
    return _mm_shuffle_epi8(v, _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
}

// Copies the schedule into a local array sized by the template's round count, so that loops over
// it have constant bounds and can be unrolled completely. The words must hold 4 * (Nr + 1)
// entries.
template <int Nr>
struct hw_key {
    __m128i k[Nr + 1];
    CALVORN_HW explicit hw_key(const uint32_t* words) {
#pragma GCC unroll 15
        for (int i = 0; i <= Nr; ++i) k[i] = load128(words + 4 * i);
    }
    CALVORN_HW ~hw_key() {
        // Round keys spilled to the stack do not outlive the call.
#pragma GCC unroll 15
        for (int i = 0; i <= Nr; ++i) k[i] = _mm_setzero_si128();
        // The empty assembly statement takes the address of k and claims to touch memory. The
        // compiler must then assume the zeros are read; without it the stores into a dying object
        // could be removed.
        __asm__ __volatile__("" : : "r"(k) : "memory");
    }
};

// AESENC performs ShiftRows, SubBytes, MixColumns and the key addition in one step, so key 0 is
// added beforehand and key Nr goes to the variant without MixColumns. The schedule must be the
// forward one.
template <int Nr>
CALVORN_HW inline __m128i hw_encrypt1(const hw_key<Nr>& key, __m128i b) {
    b = _mm_xor_si128(b, key.k[0]);
#pragma GCC unroll 14
    for (int r = 1; r < Nr; ++r) b = _mm_aesenc_si128(b, key.k[r]);
    return _mm_aesenclast_si128(b, key.k[Nr]);
}

// AESDEC applies InvMixColumns before it adds the round key, so it needs the schedule from
// invert_schedule; a forward schedule would give wrong text without any error.
template <int Nr>
CALVORN_HW inline __m128i hw_decrypt1(const hw_key<Nr>& key, __m128i b) {
    b = _mm_xor_si128(b, key.k[0]);
#pragma GCC unroll 14
    for (int r = 1; r < Nr; ++r) b = _mm_aesdec_si128(b, key.k[r]);
    return _mm_aesdeclast_si128(b, key.k[Nr]);
}

// N independent blocks in flight, so the round instructions pipeline.
template <int N, int Nr>
CALVORN_HW inline void hw_encrypt_n(const hw_key<Nr>& key, __m128i* b) {
#pragma GCC unroll 8
    for (int i = 0; i < N; ++i) b[i] = _mm_xor_si128(b[i], key.k[0]);
#pragma GCC unroll 14
    for (int r = 1; r < Nr; ++r) {
#pragma GCC unroll 8
        // The inner loop runs over the blocks, not the rounds, so consecutive instructions do not
        // wait for each other's results.
        for (int i = 0; i < N; ++i) b[i] = _mm_aesenc_si128(b[i], key.k[r]);
    }
#pragma GCC unroll 8
    for (int i = 0; i < N; ++i) b[i] = _mm_aesenclast_si128(b[i], key.k[Nr]);
}

template <int Nr>
CALVORN_HW inline void hw_decrypt8(const hw_key<Nr>& key, __m128i* b) {
#pragma GCC unroll 8
    for (int i = 0; i < 8; ++i) b[i] = _mm_xor_si128(b[i], key.k[0]);
#pragma GCC unroll 14
    for (int r = 1; r < Nr; ++r) {
#pragma GCC unroll 8
        for (int i = 0; i < 8; ++i) b[i] = _mm_aesdec_si128(b[i], key.k[r]);
    }
#pragma GCC unroll 8
    for (int i = 0; i < 8; ++i) b[i] = _mm_aesdeclast_si128(b[i], key.k[Nr]);
}

// A single block in either direction. The caller must pass the schedule that matches `decrypting`.
// The input is loaded before the output is stored, so both may be the same buffer.
template <int Nr>
CALVORN_HW void hw_block(const uint32_t* words, bool decrypting, const uint8_t* in, uint8_t* out) {
    hw_key<Nr> key(words);
    store128(out, decrypting ? hw_decrypt1(key, load128(in)) : hw_encrypt1(key, load128(in)));
}

// Reduces a 256-bit product modulo the GCM polynomial (the bit-reflected
// method of Gueron and Kounavis: shift left by one, then fold the low half).
CALVORN_HW inline __m128i clmul_reduce(__m128i lo, __m128i mid, __m128i hi) {
    // Folds the middle Karatsuba product, which belongs 64 bits up, into the two outer halves.
    lo = _mm_xor_si128(lo, _mm_slli_si128(mid, 8));
    hi = _mm_xor_si128(hi, _mm_srli_si128(mid, 8));
    // The product of two mirrored 128-bit values comes out one bit too low, so the 256-bit value
    // is shifted left by one. SSE shifts work per 32-bit lane, so the top bit of each lane is
    // saved here and put into the next lane below; t9 carries the bit from lo over into hi.
    __m128i t7 = _mm_srli_epi32(lo, 31);
    __m128i t8 = _mm_srli_epi32(hi, 31);
    lo = _mm_slli_epi32(lo, 1);
    hi = _mm_slli_epi32(hi, 1);
    __m128i t9 = _mm_srli_si128(t7, 12);
    t8 = _mm_slli_si128(t8, 4);
    t7 = _mm_slli_si128(t7, 4);
    lo = _mm_or_si128(lo, t7);
    hi = _mm_or_si128(_mm_or_si128(hi, t8), t9);
    // First reduction phase. The left shifts by 31, 30 and 25 are 32 minus 1, 2 and 7, the
    // exponents of the low terms of x^128 + x^7 + x^2 + x + 1. They gather the bits that the
    // per-lane right shifts by 1, 2 and 7 in the second phase would lose at lane borders.
    t7 = _mm_xor_si128(_mm_xor_si128(_mm_slli_epi32(lo, 31), _mm_slli_epi32(lo, 30)), _mm_slli_epi32(lo, 25));
    t8 = _mm_srli_si128(t7, 4);
    lo = _mm_xor_si128(lo, _mm_slli_si128(t7, 12));
    __m128i t2 = _mm_xor_si128(_mm_xor_si128(_mm_srli_epi32(lo, 1), _mm_srli_epi32(lo, 2)), _mm_srli_epi32(lo, 7));
    lo = _mm_xor_si128(lo, _mm_xor_si128(t2, t8));
    return _mm_xor_si128(hi, lo);
}

// The powers H^1..H^8 (byte-reversed) and, for Karatsuba's three-product
// multiply, the XOR of each power's two 64-bit halves.
struct hw_powers {
    __m128i h[8];
    __m128i halves[8];
    CALVORN_HW explicit hw_powers(const uint8_t (*powers)[16]) {
#pragma GCC unroll 8
        for (int i = 0; i < 8; ++i) {
            h[i] = load128(powers[i]);
            // The shuffle 0x4E swaps the two 64-bit halves, so each half of the result holds high
            // XOR low. The multiplies select the low half with immediate 0x00. Keeping these
            // values saves recomputing them for each block.
            halves[i] = _mm_xor_si128(h[i], _mm_shuffle_epi32(h[i], 0x4E));
        }
    }
};

// y = (y + x_1) H^n + x_2 H^(n-1) + ... + x_n H for n (1..8) blocks of 16
// bytes, all values byte-reversed, with one reduction.
CALVORN_HW inline __m128i hw_ghash_n(__m128i y, const uint8_t* blocks, int n, const hw_powers& p) {
    __m128i lo = _mm_setzero_si128(), mid = _mm_setzero_si128(), hi = _mm_setzero_si128();
    for (int i = 0; i < n; ++i) {
        __m128i x = byte_reverse(load128(blocks + 16 * i));
        // The running hash enters with the first block only, and that block gets the highest
        // power. For n = 3 the sum is (y + x1) H^3 + x2 H^2 + x3 H, the same as three separate
        // multiply steps.
        if (i == 0) x = _mm_xor_si128(x, y);
        // p.h[k] holds H^(k + 1), so block i is multiplied by H^(n - i) and the last block by H
        // itself. n must lie in 1 to 8 to stay inside the table.
        const int k = n - 1 - i;
        lo = _mm_xor_si128(lo, _mm_clmulepi64_si128(x, p.h[k], 0x00));
        hi = _mm_xor_si128(hi, _mm_clmulepi64_si128(x, p.h[k], 0x11));
        mid = _mm_xor_si128(mid, _mm_clmulepi64_si128(_mm_xor_si128(x, _mm_shuffle_epi32(x, 0x4E)), p.halves[k], 0x00));
    }
    // Karatsuba: the product of the XORed halves contains the low and high products too, and
    // XORing them out leaves the two cross terms. Sums can be gathered over all blocks before this
    // step because both it and the reduction are linear.
    return clmul_reduce(lo, _mm_xor_si128(mid, _mm_xor_si128(lo, hi)), hi);
}

// The same for eight blocks already in registers (not yet byte-reversed).
CALVORN_HW inline __m128i hw_ghash8(__m128i y, const __m128i* blocks, const hw_powers& p) {
    __m128i lo = _mm_setzero_si128(), mid = _mm_setzero_si128(), hi = _mm_setzero_si128();
#pragma GCC unroll 8
    for (int i = 0; i < 8; ++i) {
        __m128i x = byte_reverse(blocks[i]);
        if (i == 0) x = _mm_xor_si128(x, y);
        lo = _mm_xor_si128(lo, _mm_clmulepi64_si128(x, p.h[7 - i], 0x00));
        hi = _mm_xor_si128(hi, _mm_clmulepi64_si128(x, p.h[7 - i], 0x11));
        mid = _mm_xor_si128(mid,
                            _mm_clmulepi64_si128(_mm_xor_si128(x, _mm_shuffle_epi32(x, 0x4E)), p.halves[7 - i], 0x00));
    }
    return clmul_reduce(lo, _mm_xor_si128(mid, _mm_xor_si128(lo, hi)), hi);
}

// Hashes `length` bytes, the last block padded with zero bytes.
CALVORN_HW inline __m128i hw_ghash(__m128i y, const uint8_t* data, int length, const hw_powers& powers) {
    // For length 150 the loop takes 128 bytes, the whole-block call takes one block, and the last
    // 6 bytes go through the zeroed pad. Length 0 returns y unchanged. Additional data and text
    // are hashed by separate calls, because each is padded on its own.
    int i = 0;
    for (; i + 128 <= length; i += 128) y = hw_ghash_n(y, data + i, 8, powers);
    int whole = (length - i) / 16;
    if (whole > 0) y = hw_ghash_n(y, data + i, whole, powers);
    i += 16 * whole;
    if (i < length) {
        uint8_t pad[16] = {};
        memcpy(pad, data + i, static_cast<size_t>(length - i));
        y = hw_ghash_n(y, pad, 1, powers);
    }
    return y;
}

// Everything one GCM call needs; `in` is the plain text when encrypting and
// the cipher text (without the tag) when decrypting.
struct gcm_job {
    const uint32_t* key;
    int rounds;
    const uint64_t (*table)[2];
    const uint8_t (*powers)[16];
    uint8_t j[12];
    const uint8_t* aad;
    int aad_length;
    const uint8_t* in;
    uint8_t* out;
    int length;
    bool decrypting;
};

void gcm_lengths_block(const gcm_job& g, uint8_t* block) {
    // The length is widened before the multiplication, since eight times an int can exceed 32
    // bits: 2^29 bytes are 2^32 bits, which puts 1 in the high word and 0 in the low one.
    uint64_t aad_bits = static_cast<uint64_t>(g.aad_length) * 8;
    uint64_t text_bits = static_cast<uint64_t>(g.length) * 8;
    store_be32(block, static_cast<uint32_t>(aad_bits >> 32));
    store_be32(block + 4, static_cast<uint32_t>(aad_bits));
    store_be32(block + 8, static_cast<uint32_t>(text_bits >> 32));
    store_be32(block + 12, static_cast<uint32_t>(text_bits));
}

// Produces the text and the tag in one pass over the data: it hashes the additional data, then the
// cipher text, then the block of lengths, and masks the result with the encrypted first counter
// block. It computes the tag in both directions and compares nothing; crypt_gcm does that when
// decrypting.
template <int Nr, bool Decrypting>
CALVORN_HW void hw_gcm(const gcm_job& g, uint8_t* tag) {
    hw_key<Nr> key(g.key);
    const hw_powers powers(g.powers);
    uint8_t j0_bytes[16];
    memcpy(j0_bytes, g.j, 12);
    store_be32(j0_bytes + 12, 1);
    const __m128i j0 = load128(j0_bytes);

    __m128i y = hw_ghash(_mm_setzero_si128(), g.aad, g.aad_length, powers);
    // GHASH covers the cipher text in both directions, which is the input when decrypting and the
    // output when encrypting.
    const uint8_t* cipher_text = Decrypting ? g.in : g.out;
    // Counter value 1 is reserved for masking the tag, so the text starts at 2. Using 1 for text
    // would expose the mask.
    uint32_t counter = 2;
    // Whole groups of eight blocks are hashed inside the loop, the rest
    // after it.
    int i = 0;
    for (; i + 128 <= g.length; i += 128) {
        __m128i b[8];
#pragma GCC unroll 8
        // Lane 3 holds bytes 12 to 15 of the block, where the counter must be big-endian, hence
        // the byte swap.
        for (int t = 0; t < 8; ++t)
            b[t] = _mm_insert_epi32(j0, static_cast<int>(__builtin_bswap32(counter + static_cast<uint32_t>(t))), 3);
        counter += 8;
        hw_encrypt_n<8>(key, b);
        __m128i text[8];
#pragma GCC unroll 8
        for (int t = 0; t < 8; ++t) {
            __m128i x = load128(g.in + i + 16 * t);
            b[t] = _mm_xor_si128(b[t], x);
            store128(g.out + i + 16 * t, b[t]);
            // The cipher block is kept in a register: x when decrypting, the fresh result when
            // encrypting. The hash then does not have to read it back from memory.
            text[t] = Decrypting ? x : b[t];
        }
        y = hw_ghash8(y, text, powers);
    }
    const int hashed = i;
    for (; i < g.length; i += 16) {
        int n = g.length - i < 16 ? g.length - i : 16;
        __m128i k = hw_encrypt1(key, _mm_insert_epi32(j0, static_cast<int>(__builtin_bswap32(counter)), 3));
        ++counter;
        if (n == 16) {
            store128(g.out + i, _mm_xor_si128(k, load128(g.in + i)));
        } else {
            // A short last block goes through a temporary buffer, so that neither the read nor the
            // write passes the end of the text. The unused keystream in the buffer is wiped.
            uint8_t stream[16];
            store128(stream, k);
            xor_bytes(g.out + i, g.in + i, stream, n);
            wipe(stream, sizeof stream);
        }
    }
    // Runs after the tail loop because when encrypting the bytes to hash exist only once that loop
    // has written them. `hashed` is a multiple of 128, so block boundaries stay aligned with those
    // already hashed.
    y = hw_ghash(y, cipher_text + hashed, g.length - hashed, powers);
    uint8_t lengths[16];
    gcm_lengths_block(g, lengths);
    y = hw_ghash_n(y, lengths, 1, powers);
    store128(tag, _mm_xor_si128(byte_reverse(y), hw_encrypt1(key, j0)));
}

// Each block's input needs the previous cipher block, so this cannot run in parallel. The last
// cipher block is written back to `chain`, which lets the next call continue the same message.
template <int Nr>
CALVORN_HW void hw_cbc_encrypt(const uint32_t* words, uint8_t* chain, const uint8_t* in, uint8_t* out, int blocks) {
    hw_key<Nr> key(words);
    __m128i c = load128(chain);
    for (int i = 0; i < blocks; ++i) {
        c = hw_encrypt1(key, _mm_xor_si128(load128(in + 16 * i), c));
        store128(out + 16 * i, c);
    }
    store128(chain, c);
}

template <int Nr>
CALVORN_HW void hw_cbc_decrypt(const uint32_t* words, uint8_t* chain, const uint8_t* in, uint8_t* out, int blocks) {
    hw_key<Nr> key(words);
    __m128i previous = load128(chain);
    int i = 0;
    for (; i + 8 <= blocks; i += 8) {
        __m128i b[8];
        for (int t = 0; t < 8; ++t) b[t] = load128(in + 16 * (i + t));
        hw_decrypt8(key, b);
        // The previous cipher blocks are read again from `in` after parts of `out` have been
        // written. The two buffers must therefore not overlap, or the XOR would use plain text in
        // place of cipher text.
        store128(out + 16 * i, _mm_xor_si128(b[0], previous));
        for (int t = 1; t < 8; ++t) store128(out + 16 * (i + t), _mm_xor_si128(b[t], load128(in + 16 * (i + t - 1))));
        previous = load128(in + 16 * (i + 7));
    }
    for (; i < blocks; ++i) {
        __m128i c = load128(in + 16 * i);
        store128(out + 16 * i, _mm_xor_si128(hw_decrypt1(key, c), previous));
        previous = c;
    }
    store128(chain, previous);
}

// CFB encryption is serial; returns with the chaining value updated for the
// whole blocks (the caller handles a trailing partial chunk).
template <int Nr>
CALVORN_HW void hw_cfb_encrypt(const uint32_t* words, uint8_t* chain, const uint8_t* in, uint8_t* out, int blocks) {
    hw_key<Nr> key(words);
    __m128i c = load128(chain);
    for (int i = 0; i < blocks; ++i) {
        // The new cipher block is at once the output and the next value to encrypt, which makes
        // each step wait for the one before.
        c = _mm_xor_si128(hw_encrypt1(key, c), load128(in + 16 * i));
        store128(out + 16 * i, c);
    }
    store128(chain, c);
}

template <int Nr>
CALVORN_HW void hw_cfb_decrypt(const uint32_t* words, uint8_t* chain, const uint8_t* in, uint8_t* out, int blocks) {
    hw_key<Nr> key(words);
    __m128i previous = load128(chain);
    int i = 0;
    for (; i + 8 <= blocks; i += 8) {
        // The values to encrypt are the chaining value and the first seven cipher blocks of the
        // group, all known in advance, so the eight can run together. CFB uses the cipher's
        // forward direction here as well. `previous` is reloaded from `in` after the stores, so
        // the buffers must not overlap.
        __m128i b[8];
        b[0] = previous;
        for (int t = 1; t < 8; ++t) b[t] = load128(in + 16 * (i + t - 1));
        hw_encrypt_n<8>(key, b);
        for (int t = 0; t < 8; ++t) store128(out + 16 * (i + t), _mm_xor_si128(b[t], load128(in + 16 * (i + t))));
        previous = load128(in + 16 * (i + 7));
    }
    for (; i < blocks; ++i) {
        __m128i c = load128(in + 16 * i);
        store128(out + 16 * i, _mm_xor_si128(hw_encrypt1(key, previous), c));
        previous = c;
    }
    store128(chain, previous);
}

// Independent blocks (the keystream of a counter mode), eight at a time.
template <int Nr>
CALVORN_HW void hw_ecb_encrypt(const uint32_t* words, uint8_t*, const uint8_t* in, uint8_t* out, int blocks) {
    hw_key<Nr> key(words);
    int i = 0;
    for (; i + 8 <= blocks; i += 8) {
        __m128i b[8];
        for (int t = 0; t < 8; ++t) b[t] = load128(in + 16 * (i + t));
        hw_encrypt_n<8>(key, b);
        for (int t = 0; t < 8; ++t) store128(out + 16 * (i + t), b[t]);
    }
    for (; i < blocks; ++i) store128(out + 16 * i, hw_encrypt1(key, load128(in + 16 * i)));
}

// Counter block `base` with the 16-bit block counter n in its last two bytes
// (big-endian).
CALVORN_HW inline __m128i counter16_block(__m128i base, unsigned n) {
    // Lane 7 is bytes 14 and 15. The cast drops any carry beyond 16 bits, so the counter wraps
    // from 0xFFFF to 0 and the first 14 bytes never change, as in the portable loop of
    // crypt_counter16.
    return _mm_insert_epi16(base, __builtin_bswap16(static_cast<uint16_t>(n)), 7);
}

// Counter mode with the 16-bit block counter: eight blocks at a time, the
// counter blocks made in registers; a tail of up to four blocks takes the
// four-block path.
template <int Nr>
CALVORN_HW void hw_counter16(const uint32_t* words, uint8_t* counter, const uint8_t* in, uint8_t* out, int length) {
    hw_key<Nr> key(words);
    const __m128i base = load128(counter);
    unsigned n = static_cast<unsigned>(counter[14] << 8 | counter[15]);
    int i = 0;
    for (; i + 128 <= length; i += 128, n += 8) {
        __m128i b[8];
#pragma GCC unroll 8
        for (int t = 0; t < 8; ++t) b[t] = counter16_block(base, n + static_cast<unsigned>(t));
        hw_encrypt_n<8>(key, b);
#pragma GCC unroll 8
        for (int t = 0; t < 8; ++t) store128(out + i + 16 * t, _mm_xor_si128(b[t], load128(in + i + 16 * t)));
    }
    const int rest = length - i;
    if (rest > 0) {
        // For 70 remaining bytes, blocks is 5 and whole is 4, so the eight-block path runs, four
        // blocks are XORed directly and 6 bytes go through the buffer. The counter advances by 5,
        // the number of blocks begun, not by the eight encrypted.
        const int blocks = (rest + 15) / 16;
        __m128i b[8];
#pragma GCC unroll 8
        for (int t = 0; t < 8; ++t) b[t] = counter16_block(base, n + static_cast<unsigned>(t));
        if (blocks <= 4)
            hw_encrypt_n<4>(key, b);
        else
            hw_encrypt_n<8>(key, b);
        n += static_cast<unsigned>(blocks);
        const int whole = rest / 16;
        for (int t = 0; t < whole; ++t) store128(out + i + 16 * t, _mm_xor_si128(b[t], load128(in + i + 16 * t)));
        if (whole < blocks) {
            uint8_t stream[16];
            store128(stream, b[whole]);
            xor_bytes(out + i + 16 * whole, in + i + 16 * whole, stream, rest - 16 * whole);
            wipe(stream, sizeof stream);
        }
        for (__m128i& v : b) v = _mm_setzero_si128();
    }
    // The counter is written back so that a following call goes on with an unused block. After a
    // partial block the rest of its keystream is lost, so a stream can be split between calls only
    // at multiples of 16 bytes.
    counter[14] = static_cast<uint8_t>(n >> 8);
    counter[15] = static_cast<uint8_t>(n);
}

// Dispatch on the round count to the instantiation that keeps all round
// keys in registers.
using hw_stream_fn = void (*)(const uint32_t*, uint8_t*, const uint8_t*, uint8_t*, int);

// Makes a table of the three instantiations and an accessor that maps 10, 12 and 14 rounds to 0, 1
// and 2. A round count of 0 would index outside the table; the callers exclude it by testing the
// schedule, because init_key refuses to build one without rounds.
#define CALVORN_HW_TABLE(name)                                               \
    constexpr hw_stream_fn name##_table[3] = {name<10>, name<12>, name<14>}; \
    inline hw_stream_fn name##_for(int rounds) { return name##_table[(rounds - 10) / 2]; }

CALVORN_HW_TABLE(hw_cbc_encrypt)
CALVORN_HW_TABLE(hw_cbc_decrypt)
CALVORN_HW_TABLE(hw_cfb_encrypt)
CALVORN_HW_TABLE(hw_cfb_decrypt)
CALVORN_HW_TABLE(hw_ecb_encrypt)

using hw_counter_fn = void (*)(const uint32_t*, uint8_t*, const uint8_t*, uint8_t*, int);
constexpr hw_counter_fn hw_counter16_table[3] = {hw_counter16<10>, hw_counter16<12>, hw_counter16<14>};

// The first index is the `decrypting` flag used as 0 or 1, the second the round count mapped as
// above. Direction is a template argument, so the loop contains no test for it.
constexpr void (*hw_gcm_table[2][3])(const gcm_job&, uint8_t*) = {
    {hw_gcm<10, false>, hw_gcm<12, false>, hw_gcm<14, false>},
    {hw_gcm<10, true>, hw_gcm<12, true>, hw_gcm<14, true>},
};
constexpr void (*hw_block_table[3])(const uint32_t*, bool, const uint8_t*, uint8_t*) = {hw_block<10>, hw_block<12>,
                                                                                        hw_block<14>};

// ---- portable modes ----

void portable_gcm(const gcm_job& g, uint8_t* tag) {
    uint8_t y[16] = {};
    uint8_t block[16];
    // Absorbs data into y one block at a time. XORing just the n bytes present has the same effect
    // as padding a short last block with zeros.
    auto hash = [&](const uint8_t* data, int length) {
        for (int i = 0; i < length; i += 16) {
            int n = length - i < 16 ? length - i : 16;
            xor_bytes(y, y, data + i, n);
            ghash_table_multiply(g.table, y, y);
        }
    };
    hash(g.aad, g.aad_length);
    uint8_t counter_block[16];
    memcpy(counter_block, g.j, 12);
    uint32_t counter = 2;
    for (int i = 0; i < g.length; i += 16) {
        int n = g.length - i < 16 ? g.length - i : 16;
        store_be32(counter_block + 12, counter++);
        portable_encrypt(g.key, g.rounds, counter_block, block);
        xor_bytes(g.out + i, g.in + i, block, n);
    }
    // The hash runs after the text loop so that the cipher text is complete in `out` when
    // encrypting; when decrypting it is read from the input.
    hash(g.decrypting ? g.in : g.out, g.length);
    // `block` is reused: it held the keystream, now holds the lengths, and then receives the
    // encrypted counter block with value 1 that masks the tag.
    gcm_lengths_block(g, block);
    hash(block, 16);
    store_be32(counter_block + 12, 1);
    portable_encrypt(g.key, g.rounds, counter_block, block);
    xor_bytes(tag, y, block, 16);
    wipe(block, sizeof block);
}

}  // namespace

// ---- helpers of the table construction ----

uint8_t gf256_multiply(uint8_t a, uint8_t b) {
    // Shift-and-add multiplication: product gathers a for each set bit of b, while a is doubled at
    // each step. When doubling pushes out bit 7, 0x1B brings the value back into the field. For
    // 0x80 times 2, a becomes 0 ^ 0x1B, and that is added for bit 1, giving 0x1B.
    uint8_t product = 0;
    for (int i = 0; i < 8; ++i) {
        if (b & 1) product ^= a;
        b >>= 1;
        bool carry = a & 0x80;
        a = static_cast<uint8_t>(a << 1);
        if (carry) a ^= 0x1B;
    }
    return product;
}

uint8_t byte_parity(uint8_t x) { return static_cast<uint8_t>(__builtin_parity(x)); }

// Applies the S-box to each byte in its place. It builds the tables first because it can be called
// without a context.
uint32_t aes_sub_word(uint32_t word) {
    ensure_tables();
    return static_cast<uint32_t>(tables.sbox[word & 255]) | static_cast<uint32_t>(tables.sbox[(word >> 8) & 255]) << 8 |
           static_cast<uint32_t>(tables.sbox[(word >> 16) & 255]) << 16 |
           static_cast<uint32_t>(tables.sbox[word >> 24]) << 24;
}

// Swaps bit 0 with bit 3 and bit 1 with bit 2, so 1 becomes 8 and 2 becomes 4. The GHASH table
// needs this because the highest bit of a nibble stands for the lowest power. The argument must be
// below 16; higher bits are ignored.
uint8_t nibble_reverse(uint8_t nibble) {
    return static_cast<uint8_t>((nibble & 1) << 3 | (nibble & 2) << 1 | (nibble & 4) >> 1 | (nibble & 8) >> 3);
}

void aes_build_tables() { ensure_tables(); }

// Takes effect for the whole process, including contexts that already hold a key; they need no new
// initialisation because both paths read the same stored state. Passing false brings the hardware
// path back only where the CPU has it.
void aes_force_portable(bool portable) {
    ensure_tables();
    use_hardware.store(!portable && hardware_present, std::memory_order_relaxed);
}

bool aes_hardware_available() {
    ensure_tables();
    return hardware_present;
}

// ---- the context ----

aes_cipher::aes_cipher() {
    // The tables must exist before any key is expanded. After construction the context is set to
    // 128-bit CBC but has no schedule, so the cipher calls return empty text or do nothing until a
    // key is initialised.
    ensure_tables();
    memset(ghash_table_, 0, sizeof ghash_table_);
    memset(expanded_key_, 0, sizeof expanded_key_);
    memset(ghash_powers_, 0, sizeof ghash_powers_);
    memset(chain_, 0, sizeof chain_);
    chain_length_ = 0;
    set_key_size(128, aes_cbc);
}

aes_cipher::~aes_cipher() {
    wipe(ghash_table_, sizeof ghash_table_);
    wipe(expanded_key_, sizeof expanded_key_);
    wipe(ghash_powers_, sizeof ghash_powers_);
    wipe(chain_, sizeof chain_);
}

void aes_cipher::set_key_size(int bits, aes_mode mode) {
    // Everything is cleared first, so an unsupported size leaves rounds_ at 0, which makes
    // init_key fail. Dropping the schedule also means that a change of size or mode always calls
    // for a new initialisation.
    block_words_ = 0;
    key_words_ = 0;
    rounds_ = 0;
    mode_ = mode;
    schedule_ = schedule::none;
    if (bits == 128 || bits == 192 || bits == 256) {
        key_words_ = bits / 32;
        block_words_ = 4;
        rounds_ = round_count[(key_words_ - 4) / 2];
    }
}

bool aes_cipher::hardware() const { return use_hardware.load(std::memory_order_relaxed); }

void aes_cipher::expand_key(const uint8_t* key) {
    const int nk = key_words_;
    // One round key of four words for each round and one for the initial addition: 44, 52 or 60
    // words. The key must have at least 4 * nk readable bytes, which init_key checks.
    const int total = 4 * (rounds_ + 1);
    for (int i = 0; i < nk; ++i) expanded_key_[i] = load_le32(key + 4 * i);
    for (int i = nk; i < total; ++i) {
        uint32_t temp = expanded_key_[i - 1];
        if (i % nk == 0) {
            // RotWord moves byte 0 to the end: a right rotation of the
            // little-endian word.  The round constant goes into byte 0.
            temp = aes_sub_word(std::rotr(temp, 8)) ^ tables.rcon[i / nk];
        } else if (nk > 6 && i % nk == 4) {
            // The extra substitution exists only for 256-bit keys, halfway between two round
            // constants, for example at words 12, 20 and 28. It has neither rotation nor constant.
            temp = aes_sub_word(temp);
        }
        expanded_key_[i] = expanded_key_[i - nk] ^ temp;
    }
}

void aes_cipher::invert_schedule() {
    // InvMixColumns on the inner round keys: S-box then the decryption
    // tables, whose inverse S-box cancels it.
    const auto& td = tables.td;
    const uint8_t* s = tables.sbox;
    // The first and last round keys are left out because they are added outside the rounds that
    // mix columns.
    for (int i = 4; i < 4 * rounds_; ++i) {
        uint32_t w = expanded_key_[i];
        expanded_key_[i] = td[0][s[w & 255]] ^ td[1][s[(w >> 8) & 255]] ^ td[2][s[(w >> 16) & 255]] ^ td[3][s[w >> 24]];
    }
    // Reverses the order of the round keys while keeping the four words inside each in place. With
    // 10 rounds, keys 0 and 10 change places, then 1 and 9, and key 5 stays in the middle.
    for (int a = 0, b = rounds_; a < b; ++a, --b) {
        for (int w = 0; w < 4; ++w) std::swap(expanded_key_[4 * a + w], expanded_key_[4 * b + w]);
    }
}

void aes_cipher::ghash_init(const uint8_t* h) {
    // Entry 8 is H; entry nibble_reverse(j) is H times the polynomial j:
    // for odd j the entry of j - 1 plus H, for even j the entry of j / 2
    // times x (the value shifted right by one bit, reduced when a bit falls
    // out).  Values are held as two big-endian halves, high half first.
    memset(ghash_table_, 0, sizeof ghash_table_);
    ghash_table_[8][0] = static_cast<uint64_t>(load_be32(h)) << 32 | load_be32(h + 4);
    ghash_table_[8][1] = static_cast<uint64_t>(load_be32(h + 8)) << 32 | load_be32(h + 12);
    const uint64_t* hv = ghash_table_[8];
    // Going upwards guarantees that entries j - 1 and j / 2 exist already. For j = 2 the entry is
    // 4 and holds H shifted by one bit; for j = 3 the entry is 12, which is entry 4 plus H. Entry
    // 0 stays zero from the memset.
    for (int j = 2; j < 16; ++j) {
        uint64_t* entry = ghash_table_[nibble_reverse(static_cast<uint8_t>(j))];
        if (j & 1) {
            const uint64_t* previous = ghash_table_[nibble_reverse(static_cast<uint8_t>(j - 1))];
            entry[0] = previous[0] ^ hv[0];
            entry[1] = previous[1] ^ hv[1];
        } else {
            const uint64_t* half = ghash_table_[nibble_reverse(static_cast<uint8_t>(j / 2))];
            // The bit must be taken before the shift, since it is the coefficient that overflows
            // x^127 and has to be folded back with 0xE1 in the top byte.
            bool carry = half[1] & 1;
            entry[1] = (half[1] >> 1) | (half[0] << 63);
            entry[0] = half[0] >> 1;
            if (carry) entry[0] ^= 0xE100000000000000ull;
        }
    }
    // H^1 .. H^8 for the carry-less multiply, byte-reversed.
    memset(ghash_powers_, 0, sizeof ghash_powers_);
    // Tests the CPU and not the current choice, so the powers are there even when the portable
    // path is forced at this moment and the hardware path is switched on later.
    if (!hardware_present) return;
    uint8_t power[16];
    memcpy(power, h, 16);
    for (int i = 0; i < 8; ++i) {
        // Stored before the multiplication, so row i holds H^(i + 1), as hw_powers expects. The
        // multiplication uses the table filled above, so the table has to be complete first.
        for (int b = 0; b < 16; ++b) ghash_powers_[i][b] = power[15 - b];
        ghash_table_multiply(ghash_table_, power, power);
    }
    wipe(power, sizeof power);
}

str aes_cipher::ghash_multiply(const str& x) const {
    // More than one block gives an empty result; a shorter text counts as padded with zero bytes.
    // The product uses the H of the last GCM initialisation.
    if (x.length() > 16) return str();
    uint8_t in[16] = {};
    memcpy(in, x.c_str(), static_cast<size_t>(x.length()));
    str out(nullptr, 16);
    ghash_table_multiply(ghash_table_, in, reinterpret_cast<uint8_t*>(out.c_str_writable()));
    return out;
}

bool aes_cipher::init_key(const str& key, const str& iv) {
    // The old state is invalidated before the checks, so after a failed call the context refuses
    // to work instead of going on with the previous key.
    schedule_ = schedule::none;
    chain_length_ = 0;
    int iv_length = mode_ == aes_gcm ? 4 : 16;
    // Key and iv may be longer than needed; the surplus is ignored. GCM takes 4 bytes here and the
    // other 8 of its nonce with each message.
    if (rounds_ == 0 || key.length() < 4 * key_words_ || iv.length() < iv_length) return false;
    memcpy(chain_, iv.c_str(), static_cast<size_t>(iv_length));
    chain_length_ = iv_length;
    expand_key(reinterpret_cast<const uint8_t*>(key.c_str()));
    schedule_ = schedule::forward;
    if (mode_ == aes_gcm) {
        // The hash key H is the encryption of a zero block. It is needed before ghash_init and
        // wiped afterwards, as it would allow tags to be computed.
        uint8_t h[16] = {};
        portable_encrypt(expanded_key_, rounds_, h, h);
        ghash_init(h);
        wipe(h, sizeof h);
    }
    return true;
}

bool aes_cipher::init_encrypt(const str& key, const str& iv) { return init_key(key, iv); }

bool aes_cipher::init_decrypt(const str& key, const str& iv) {
    if (!init_key(key, iv)) return false;
    // CFB and GCM use the forward cipher in both directions, so their schedule must stay as
    // expanded. Inverting it would also make encrypt_block and the counter functions refuse to
    // work.
    if (mode_ != aes_cfb && mode_ != aes_gcm) {
        invert_schedule();
        schedule_ = schedule::inverse;
    }
    return true;
}

str aes_cipher::encrypt_block(const str& block) const {
    // Lengths from 16 to 128 are accepted, but just the first 16 bytes are encrypted. The chaining
    // value is neither used nor changed, so this works in any mode that has a forward schedule.
    if (schedule_ != schedule::forward || block.length() < 16 || block.length() > 128) return str();
    str out(nullptr, 16);
    const auto* in = reinterpret_cast<const uint8_t*>(block.c_str());
    auto* o = reinterpret_cast<uint8_t*>(out.c_str_writable());
    if (hardware())
        hw_block_table[(rounds_ - 10) / 2](expanded_key_, false, in, o);
    else
        portable_encrypt(expanded_key_, rounds_, in, o);
    return out;
}

void aes_cipher::encrypt_blocks(const uint8_t* in, uint8_t* out, int blocks) const {
    // With no forward schedule or no blocks it returns without touching `out`, and the caller is
    // not told.
    if (schedule_ != schedule::forward || blocks <= 0) return;
    if (hardware()) {
        hw_ecb_encrypt_for(rounds_)(expanded_key_, nullptr, in, out, blocks);
        return;
    }
    for (int i = 0; i < blocks; ++i) portable_encrypt(expanded_key_, rounds_, in + 16 * i, out + 16 * i);
}

void aes_cipher::crypt_counter16(uint8_t counter[16], const uint8_t* in, uint8_t* out, int length) const {
    if (schedule_ != schedule::forward || length <= 0) return;
    if (hardware()) {
        hw_counter16_table[(rounds_ - 10) / 2](expanded_key_, counter, in, out, length);
        return;
    }
    uint8_t stream[16];
    for (int i = 0; i < length; i += 16) {
        portable_encrypt(expanded_key_, rounds_, counter, stream);
        // The carry goes from byte 15 into byte 14 and stops there: 0x00FF becomes 0x0100 and
        // 0xFFFF becomes 0. The counter also moves on after a partial block, which matches the
        // hardware path.
        if (++counter[15] == 0) ++counter[14];
        xor_bytes(out + i, in + i, stream, length - i < 16 ? length - i : 16);
    }
    wipe(stream, sizeof stream);
}

str aes_cipher::decrypt_block(const str& block) const {
    // The inverse schedule exists only after init_decrypt in a mode other than CFB and GCM, so in
    // those two modes this returns empty text.
    if (schedule_ != schedule::inverse || block.length() < 16 || block.length() > 128) return str();
    str out(nullptr, 16);
    const auto* in = reinterpret_cast<const uint8_t*>(block.c_str());
    auto* o = reinterpret_cast<uint8_t*>(out.c_str_writable());
    if (hardware())
        hw_block_table[(rounds_ - 10) / 2](expanded_key_, true, in, o);
    else
        portable_decrypt(expanded_key_, rounds_, in, o);
    return out;
}

str aes_cipher::encrypt(const str& data, const str& aad, const str& nonce) {
    // A context set up by init_decrypt for CBC holds the inverse schedule and is turned away here.
    // The additional data and the nonce are used by GCM alone.
    if (schedule_ != schedule::forward) return str();
    switch (mode_) {
        case aes_cbc:
            return encrypt_cbc(data);
        case aes_cfb:
            return encrypt_cfb(data);
        case aes_gcm:
            return crypt_gcm(data, aad, nonce, false, nullptr);
    }
    return str();
}

str aes_cipher::decrypt(const str& data, const str& aad, const str& nonce, bool* authentic) {
    // Cleared first, so each early return reports failure. CBC and CFB have no tag: true there
    // means just that the context had the right schedule, and says nothing about the data.
    if (authentic) *authentic = false;
    switch (mode_) {
        case aes_cbc:
            if (schedule_ != schedule::inverse) return str();
            if (authentic) *authentic = true;
            return decrypt_cbc(data);
        case aes_cfb:
            if (schedule_ != schedule::forward) return str();
            if (authentic) *authentic = true;
            return decrypt_cfb(data);
        case aes_gcm:
            if (schedule_ != schedule::forward) return str();
            return crypt_gcm(data, aad, nonce, true, authentic);
    }
    return str();
}

str aes_cipher::encrypt_cbc(const str& data) {
    // No padding is added or removed and an incomplete last block is dropped: 40 bytes give 2
    // blocks, so 32 bytes come out.
    int blocks = data.length() / 16;
    if (blocks == 0) return str();
    str out(nullptr, 16 * blocks);
    const auto* in = reinterpret_cast<const uint8_t*>(data.c_str());
    auto* o = reinterpret_cast<uint8_t*>(out.c_str_writable());
    if (hardware()) {
        hw_cbc_encrypt_for(rounds_)(expanded_key_, chain_, in, o, blocks);
        return out;
    }
    uint8_t x[16];
    for (int i = 0; i < blocks; ++i) {
        xor_bytes(x, in + 16 * i, chain_, 16);
        // Encrypts straight into chain_, which is then both the output block and the value for the
        // next one, also across calls.
        portable_encrypt(expanded_key_, rounds_, x, chain_);
        memcpy(o + 16 * i, chain_, 16);
    }
    wipe(x, sizeof x);
    return out;
}

str aes_cipher::decrypt_cbc(const str& data) {
    int blocks = data.length() / 16;
    if (blocks == 0) return str();
    str out(nullptr, 16 * blocks);
    const auto* in = reinterpret_cast<const uint8_t*>(data.c_str());
    auto* o = reinterpret_cast<uint8_t*>(out.c_str_writable());
    if (hardware()) {
        hw_cbc_decrypt_for(rounds_)(expanded_key_, chain_, in, o, blocks);
        return out;
    }
    for (int i = 0; i < blocks; ++i) {
        portable_decrypt(expanded_key_, rounds_, in + 16 * i, o + 16 * i);
        // chain_ still holds the previous cipher block here; it may be replaced only after this
        // XOR.
        xor_bytes(o + 16 * i, o + 16 * i, chain_, 16);
        memcpy(chain_, in + 16 * i, 16);
    }
    return out;
}

str aes_cipher::encrypt_cfb(const str& data) {
    // A previous call that ended in a partial chunk left a short chaining
    // value: the stream cannot go on.
    if (data.empty() || chain_length_ != 16) return str();
    int length = data.length();
    int blocks = length / 16;
    str out(nullptr, length);
    const auto* in = reinterpret_cast<const uint8_t*>(data.c_str());
    auto* o = reinterpret_cast<uint8_t*>(out.c_str_writable());
    uint8_t k[16];
    if (hardware()) {
        hw_cfb_encrypt_for(rounds_)(expanded_key_, chain_, in, o, blocks);
    } else {
        for (int i = 0; i < blocks; ++i) {
            portable_encrypt(expanded_key_, rounds_, chain_, k);
            // The XOR result is the cipher block itself, so chain_ is ready for the next step
            // without another copy.
            xor_bytes(chain_, in + 16 * i, k, 16);
            memcpy(o + 16 * i, chain_, 16);
        }
    }
    int rest = length - 16 * blocks;
    if (rest > 0) {
        // The choice of path is read again and may differ from the one used for the whole blocks.
        // That does no harm, since chain_ has the same content after either path.
        if (hardware())
            hw_block_table[(rounds_ - 10) / 2](expanded_key_, false, chain_, k);
        else
            portable_encrypt(expanded_key_, rounds_, chain_, k);
        xor_bytes(o + 16 * blocks, in + 16 * blocks, k, rest);
        // The short chunk becomes the chaining value and its length is recorded, which ends the
        // stream. After 20 bytes, chain_length_ is 4 and further calls return empty text until the
        // key is initialised again.
        memcpy(chain_, o + 16 * blocks, static_cast<size_t>(rest));
        chain_length_ = rest;
    }
    wipe(k, sizeof k);
    return out;
}

str aes_cipher::decrypt_cfb(const str& data) {
    if (data.empty() || chain_length_ != 16) return str();
    int length = data.length();
    int blocks = length / 16;
    str out(nullptr, length);
    const auto* in = reinterpret_cast<const uint8_t*>(data.c_str());
    auto* o = reinterpret_cast<uint8_t*>(out.c_str_writable());
    uint8_t k[16];
    if (hardware()) {
        hw_cfb_decrypt_for(rounds_)(expanded_key_, chain_, in, o, blocks);
    } else {
        for (int i = 0; i < blocks; ++i) {
            portable_encrypt(expanded_key_, rounds_, chain_, k);
            xor_bytes(o + 16 * i, in + 16 * i, k, 16);
            // The chaining value is the received cipher block, not the result, so decryption
            // follows the same sequence of values as encryption.
            memcpy(chain_, in + 16 * i, 16);
        }
    }
    int rest = length - 16 * blocks;
    if (rest > 0) {
        // The chaining value stays that of the last whole chunk.
        if (hardware())
            hw_block_table[(rounds_ - 10) / 2](expanded_key_, false, chain_, k);
        else
            portable_encrypt(expanded_key_, rounds_, chain_, k);
        xor_bytes(o + 16 * blocks, in + 16 * blocks, k, rest);
    }
    wipe(k, sizeof k);
    return out;
}

str aes_cipher::crypt_gcm(const str& data, const str& aad, const str& nonce, bool decrypting, bool* authentic) {
    // chain_length_ is 4 only after a successful GCM initialisation. The calls leave chain_
    // unchanged, so the nonce alone separates messages under one key and must not repeat.
    if (chain_length_ != 4 || nonce.length() != 8) return str();
    int length = data.length();
    if (decrypting) {
        // The input must at least hold the 16-byte tag at its end. Exactly 16 bytes is a valid
        // message with empty text.
        if (length < 16) return str();
        length -= 16;
    }
    gcm_job g;
    g.key = expanded_key_;
    g.rounds = rounds_;
    g.table = ghash_table_;
    g.powers = ghash_powers_;
    memcpy(g.j, chain_, 4);
    memcpy(g.j + 4, nonce.c_str(), 8);
    g.aad = reinterpret_cast<const uint8_t*>(aad.c_str());
    g.aad_length = aad.length();
    g.in = reinterpret_cast<const uint8_t*>(data.c_str());
    g.length = length;
    g.decrypting = decrypting;
    str out(nullptr, decrypting ? length : length + 16);
    // The output is empty only when a message without text is decrypted; then there is nothing to
    // write and a null pointer is passed. When encrypting, room for the tag is always there.
    g.out = length > 0 || !decrypting ? reinterpret_cast<uint8_t*>(out.c_str_writable()) : nullptr;
    uint8_t tag[16];
    if (hardware())
        hw_gcm_table[decrypting][(rounds_ - 10) / 2](g, tag);
    else
        portable_gcm(g, tag);
    if (!decrypting) {
        memcpy(g.out + length, tag, 16);
        return out;
    }
    // The decrypted text is already in `out` at this point, but it leaves the function only if the
    // tags agree; otherwise it is wiped. An empty result can be a genuine empty message or a
    // refusal, and `authentic` is what tells them apart.
    bool match = equal_constant_time(tag, g.in + length, 16);
    if (authentic) *authentic = match;
    if (!match) {
        if (length > 0) wipe(g.out, static_cast<size_t>(length));
        return str();
    }
    return out;
}
