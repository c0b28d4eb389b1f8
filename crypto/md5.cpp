// MD4 (RFC 1320) and MD5 (RFC 1321).
//
// Both run their 48 or 64 steps as straight-line code on words held in
// registers; the block function takes any number of whole blocks so that long
// inputs are hashed where they lie, without a copy.  MD4 remains only for the
// NTLM password hash.
#include <bit>

#include "crypto/block_feed.h"
#include "crypto/byte_order.h"
#include "crypto/digest.h"

namespace {

// Picks bits by mask: where x has a 1 the result takes y, elsewhere z. It equals (x & y) | (~x &
// z) with one operation fewer. With x = 1100, y = 1010 and z = 0110, y ^ z is 1100, masked by x
// still 1100, and the final XOR with z gives 1010.
#define MD5_F(x, y, z) ((z) ^ ((x) & ((y) ^ (z))))
// The same selection with the roles turned: z is the mask that chooses x over y.
#define MD5_G(x, y, z) ((y) ^ ((z) & ((x) ^ (y))))
#define MD5_H(x, y, z) ((x) ^ (y) ^ (z))
#define MD5_I(x, y, z) ((y) ^ ((x) | ~(z)))
// One step changes only `a`; the other three words are read. The sum must be complete before the
// rotation, and `b` is added after it. The macro expands to several statements and names `a`
// repeatedly, so use it only as a full statement inside braces and with plain variables. The words
// must stay uint32_t: the additions rely on wrapping modulo 2^32.
#define MD5_STEP(f, a, b, c, d, x, t, s) \
    a += f(b, c, d) + (x) + (t);         \
    a = std::rotl(a, s);                 \
    a += b

// Runs `count` consecutive 64-byte blocks, so `p` must have 64 * count readable bytes. The blocks
// are chained: each starts from the words the preceding one left, and their order matters. A count
// of 0 leaves the state as it was.
void md5_blocks(uint32_t* state, const uint8_t* p, size_t count) {
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (; count; --count, p += 64) {
        uint32_t x[16];
        // The words are little-endian: bytes 01 02 03 04 become 0x04030201.
        for (int i = 0; i < 16; ++i) x[i] = load_le32(p + 4 * i);
        uint32_t a0 = a, b0 = b, c0 = c, d0 = d;
        // Instead of moving values between variables, each call names them one place further
        // round: a, d, c, b are updated in turn. After four steps the names are back where they
        // began, so every round of 16 starts with the same roles. This round takes the message
        // words in order.
        MD5_STEP(MD5_F, a, b, c, d, x[0], 0xd76aa478u, 7);
        MD5_STEP(MD5_F, d, a, b, c, x[1], 0xe8c7b756u, 12);
        MD5_STEP(MD5_F, c, d, a, b, x[2], 0x242070dbu, 17);
        MD5_STEP(MD5_F, b, c, d, a, x[3], 0xc1bdceeeu, 22);
        MD5_STEP(MD5_F, a, b, c, d, x[4], 0xf57c0fafu, 7);
        MD5_STEP(MD5_F, d, a, b, c, x[5], 0x4787c62au, 12);
        MD5_STEP(MD5_F, c, d, a, b, x[6], 0xa8304613u, 17);
        MD5_STEP(MD5_F, b, c, d, a, x[7], 0xfd469501u, 22);
        MD5_STEP(MD5_F, a, b, c, d, x[8], 0x698098d8u, 7);
        MD5_STEP(MD5_F, d, a, b, c, x[9], 0x8b44f7afu, 12);
        MD5_STEP(MD5_F, c, d, a, b, x[10], 0xffff5bb1u, 17);
        MD5_STEP(MD5_F, b, c, d, a, x[11], 0x895cd7beu, 22);
        MD5_STEP(MD5_F, a, b, c, d, x[12], 0x6b901122u, 7);
        MD5_STEP(MD5_F, d, a, b, c, x[13], 0xfd987193u, 12);
        MD5_STEP(MD5_F, c, d, a, b, x[14], 0xa679438eu, 17);
        MD5_STEP(MD5_F, b, c, d, a, x[15], 0x49b40821u, 22);
        // Step i of this round reads word (1 + 5i) mod 16, which gives 1, 6, 11, 0, 5 and so on;
        // each word is used once.
        MD5_STEP(MD5_G, a, b, c, d, x[1], 0xf61e2562u, 5);
        MD5_STEP(MD5_G, d, a, b, c, x[6], 0xc040b340u, 9);
        MD5_STEP(MD5_G, c, d, a, b, x[11], 0x265e5a51u, 14);
        MD5_STEP(MD5_G, b, c, d, a, x[0], 0xe9b6c7aau, 20);
        MD5_STEP(MD5_G, a, b, c, d, x[5], 0xd62f105du, 5);
        MD5_STEP(MD5_G, d, a, b, c, x[10], 0x02441453u, 9);
        MD5_STEP(MD5_G, c, d, a, b, x[15], 0xd8a1e681u, 14);
        MD5_STEP(MD5_G, b, c, d, a, x[4], 0xe7d3fbc8u, 20);
        MD5_STEP(MD5_G, a, b, c, d, x[9], 0x21e1cde6u, 5);
        MD5_STEP(MD5_G, d, a, b, c, x[14], 0xc33707d6u, 9);
        MD5_STEP(MD5_G, c, d, a, b, x[3], 0xf4d50d87u, 14);
        MD5_STEP(MD5_G, b, c, d, a, x[8], 0x455a14edu, 20);
        MD5_STEP(MD5_G, a, b, c, d, x[13], 0xa9e3e905u, 5);
        MD5_STEP(MD5_G, d, a, b, c, x[2], 0xfcefa3f8u, 9);
        MD5_STEP(MD5_G, c, d, a, b, x[7], 0x676f02d9u, 14);
        MD5_STEP(MD5_G, b, c, d, a, x[12], 0x8d2a4c8au, 20);
        // Here step i reads word (5 + 3i) mod 16: 5, 8, 11, 14, 1 and so on.
        MD5_STEP(MD5_H, a, b, c, d, x[5], 0xfffa3942u, 4);
        MD5_STEP(MD5_H, d, a, b, c, x[8], 0x8771f681u, 11);
        MD5_STEP(MD5_H, c, d, a, b, x[11], 0x6d9d6122u, 16);
        MD5_STEP(MD5_H, b, c, d, a, x[14], 0xfde5380cu, 23);
        MD5_STEP(MD5_H, a, b, c, d, x[1], 0xa4beea44u, 4);
        MD5_STEP(MD5_H, d, a, b, c, x[4], 0x4bdecfa9u, 11);
        MD5_STEP(MD5_H, c, d, a, b, x[7], 0xf6bb4b60u, 16);
        MD5_STEP(MD5_H, b, c, d, a, x[10], 0xbebfbc70u, 23);
        MD5_STEP(MD5_H, a, b, c, d, x[13], 0x289b7ec6u, 4);
        MD5_STEP(MD5_H, d, a, b, c, x[0], 0xeaa127fau, 11);
        MD5_STEP(MD5_H, c, d, a, b, x[3], 0xd4ef3085u, 16);
        MD5_STEP(MD5_H, b, c, d, a, x[6], 0x04881d05u, 23);
        MD5_STEP(MD5_H, a, b, c, d, x[9], 0xd9d4d039u, 4);
        MD5_STEP(MD5_H, d, a, b, c, x[12], 0xe6db99e5u, 11);
        MD5_STEP(MD5_H, c, d, a, b, x[15], 0x1fa27cf8u, 16);
        MD5_STEP(MD5_H, b, c, d, a, x[2], 0xc4ac5665u, 23);
        // The last round reads word 7i mod 16: 0, 7, 14, 5, 12 and so on.
        MD5_STEP(MD5_I, a, b, c, d, x[0], 0xf4292244u, 6);
        MD5_STEP(MD5_I, d, a, b, c, x[7], 0x432aff97u, 10);
        MD5_STEP(MD5_I, c, d, a, b, x[14], 0xab9423a7u, 15);
        MD5_STEP(MD5_I, b, c, d, a, x[5], 0xfc93a039u, 21);
        MD5_STEP(MD5_I, a, b, c, d, x[12], 0x655b59c3u, 6);
        MD5_STEP(MD5_I, d, a, b, c, x[3], 0x8f0ccc92u, 10);
        MD5_STEP(MD5_I, c, d, a, b, x[10], 0xffeff47du, 15);
        MD5_STEP(MD5_I, b, c, d, a, x[1], 0x85845dd1u, 21);
        MD5_STEP(MD5_I, a, b, c, d, x[8], 0x6fa87e4fu, 6);
        MD5_STEP(MD5_I, d, a, b, c, x[15], 0xfe2ce6e0u, 10);
        MD5_STEP(MD5_I, c, d, a, b, x[6], 0xa3014314u, 15);
        MD5_STEP(MD5_I, b, c, d, a, x[13], 0x4e0811a1u, 21);
        MD5_STEP(MD5_I, a, b, c, d, x[4], 0xf7537e82u, 6);
        MD5_STEP(MD5_I, d, a, b, c, x[11], 0xbd3af235u, 10);
        MD5_STEP(MD5_I, c, d, a, b, x[2], 0x2ad7d2bbu, 15);
        MD5_STEP(MD5_I, b, c, d, a, x[9], 0xeb86d391u, 21);
        // Adding the words from before the block keeps the 64 steps from simply being run
        // backwards. The sums stay in a to d as the input of the next block.
        a += a0;
        b += b0;
        c += c0;
        d += d0;
    }
    state[0] = a;
    state[1] = b;
    state[2] = c;
    state[3] = d;
}

#define MD4_F(x, y, z) ((z) ^ ((x) & ((y) ^ (z))))
// Majority of three: a bit is set when at least two inputs have it. For 1100, 1010 and 0110 the
// result is 1110.
#define MD4_G(x, y, z) (((x) & (y)) | ((z) & ((x) | (y))))
#define MD4_H(x, y, z) ((x) ^ (y) ^ (z))
// Unlike the MD5 step, nothing is added after the rotation, and there is no parameter for a
// constant: the second and third rounds add theirs to the message word in the argument.
#define MD4_STEP(f, a, b, c, d, x, s) \
    a += f(b, c, d) + (x);            \
    a = std::rotl(a, s)

// Same contract as `md5_blocks`, with three rounds of 16 steps.
void md4_blocks(uint32_t* state, const uint8_t* p, size_t count) {
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (; count; --count, p += 64) {
        uint32_t x[16];
        for (int i = 0; i < 16; ++i) x[i] = load_le32(p + 4 * i);
        uint32_t a0 = a, b0 = b, c0 = c, d0 = d;
        MD4_STEP(MD4_F, a, b, c, d, x[0], 3);
        MD4_STEP(MD4_F, d, a, b, c, x[1], 7);
        MD4_STEP(MD4_F, c, d, a, b, x[2], 11);
        MD4_STEP(MD4_F, b, c, d, a, x[3], 19);
        MD4_STEP(MD4_F, a, b, c, d, x[4], 3);
        MD4_STEP(MD4_F, d, a, b, c, x[5], 7);
        MD4_STEP(MD4_F, c, d, a, b, x[6], 11);
        MD4_STEP(MD4_F, b, c, d, a, x[7], 19);
        MD4_STEP(MD4_F, a, b, c, d, x[8], 3);
        MD4_STEP(MD4_F, d, a, b, c, x[9], 7);
        MD4_STEP(MD4_F, c, d, a, b, x[10], 11);
        MD4_STEP(MD4_F, b, c, d, a, x[11], 19);
        MD4_STEP(MD4_F, a, b, c, d, x[12], 3);
        MD4_STEP(MD4_F, d, a, b, c, x[13], 7);
        MD4_STEP(MD4_F, c, d, a, b, x[14], 11);
        MD4_STEP(MD4_F, b, c, d, a, x[15], 19);
        // The words are read by columns of a 4 by 4 table: 0, 4, 8, 12, then 1, 5, 9, 13.
        MD4_STEP(MD4_G, a, b, c, d, x[0] + 0x5a827999u, 3);
        MD4_STEP(MD4_G, d, a, b, c, x[4] + 0x5a827999u, 5);
        MD4_STEP(MD4_G, c, d, a, b, x[8] + 0x5a827999u, 9);
        MD4_STEP(MD4_G, b, c, d, a, x[12] + 0x5a827999u, 13);
        MD4_STEP(MD4_G, a, b, c, d, x[1] + 0x5a827999u, 3);
        MD4_STEP(MD4_G, d, a, b, c, x[5] + 0x5a827999u, 5);
        MD4_STEP(MD4_G, c, d, a, b, x[9] + 0x5a827999u, 9);
        MD4_STEP(MD4_G, b, c, d, a, x[13] + 0x5a827999u, 13);
        MD4_STEP(MD4_G, a, b, c, d, x[2] + 0x5a827999u, 3);
        MD4_STEP(MD4_G, d, a, b, c, x[6] + 0x5a827999u, 5);
        MD4_STEP(MD4_G, c, d, a, b, x[10] + 0x5a827999u, 9);
        MD4_STEP(MD4_G, b, c, d, a, x[14] + 0x5a827999u, 13);
        MD4_STEP(MD4_G, a, b, c, d, x[3] + 0x5a827999u, 3);
        MD4_STEP(MD4_G, d, a, b, c, x[7] + 0x5a827999u, 5);
        MD4_STEP(MD4_G, c, d, a, b, x[11] + 0x5a827999u, 9);
        MD4_STEP(MD4_G, b, c, d, a, x[15] + 0x5a827999u, 13);
        // The word index is the step number with its four bits reversed: step 1 (0001) reads word
        // 8 (1000), step 3 (0011) reads word 12 (1100).
        MD4_STEP(MD4_H, a, b, c, d, x[0] + 0x6ed9eba1u, 3);
        MD4_STEP(MD4_H, d, a, b, c, x[8] + 0x6ed9eba1u, 9);
        MD4_STEP(MD4_H, c, d, a, b, x[4] + 0x6ed9eba1u, 11);
        MD4_STEP(MD4_H, b, c, d, a, x[12] + 0x6ed9eba1u, 15);
        MD4_STEP(MD4_H, a, b, c, d, x[2] + 0x6ed9eba1u, 3);
        MD4_STEP(MD4_H, d, a, b, c, x[10] + 0x6ed9eba1u, 9);
        MD4_STEP(MD4_H, c, d, a, b, x[6] + 0x6ed9eba1u, 11);
        MD4_STEP(MD4_H, b, c, d, a, x[14] + 0x6ed9eba1u, 15);
        MD4_STEP(MD4_H, a, b, c, d, x[1] + 0x6ed9eba1u, 3);
        MD4_STEP(MD4_H, d, a, b, c, x[9] + 0x6ed9eba1u, 9);
        MD4_STEP(MD4_H, c, d, a, b, x[5] + 0x6ed9eba1u, 11);
        MD4_STEP(MD4_H, b, c, d, a, x[13] + 0x6ed9eba1u, 15);
        MD4_STEP(MD4_H, a, b, c, d, x[3] + 0x6ed9eba1u, 3);
        MD4_STEP(MD4_H, d, a, b, c, x[11] + 0x6ed9eba1u, 9);
        MD4_STEP(MD4_H, c, d, a, b, x[7] + 0x6ed9eba1u, 11);
        MD4_STEP(MD4_H, b, c, d, a, x[15] + 0x6ed9eba1u, 15);
        a += a0;
        b += b0;
        c += c0;
        d += d0;
    }
    state[0] = a;
    state[1] = b;
    state[2] = c;
    state[3] = d;
}

#undef MD5_F
#undef MD5_G
#undef MD5_H
#undef MD5_I
#undef MD5_STEP
#undef MD4_F
#undef MD4_G
#undef MD4_H
#undef MD4_STEP

// MD4 and MD5 share their initial values.
void md_init(uint32_t state[4], uint32_t bit_count[2]) {
    // Written out little-endian, the four words are the bytes 01 23 45 67 89 ab cd ef and then the
    // same run backwards.
    state[0] = 0x67452301u;
    state[1] = 0xefcdab89u;
    state[2] = 0x98badcfeu;
    state[3] = 0x10325476u;
    bit_count[0] = bit_count[1] = 0;
}

// Pads, appends the little-endian bit count and writes the state words
// little-endian.  The context is spent afterwards.
template <block_function transform>
void md_finish(uint32_t state[4], uint32_t bit_count[2], uint8_t block[64], uint8_t digest[16]) {
    uint8_t length[8];
    // The count is saved before the padding is fed, because `feed_blocks` advances `bit_count` and
    // the digest must carry the length of the message alone.
    store_le32(length, bit_count[0]);
    store_le32(length + 4, bit_count[1]);
    // Padding fills up to 56 bytes modulo 64, so the 8 length bytes end a block exactly. A 3-byte
    // message gets 53 bytes (3 + 53 + 8 = 64); a 56-byte one has no room left and gets 64, which
    // makes two blocks.
    feed_blocks<transform>(state, bit_count, block, padding_block, padding_length(bit_count));
    feed_blocks<transform>(state, bit_count, block, length, 8);
    for (int i = 0; i < 4; ++i) store_le32(digest + 4 * i, state[i]);
}

}  // namespace

md4_context::md4_context() { md_init(state, bit_count); }

// Can be called repeatedly; the digest depends on the joined bytes, not on how they were split.
void md4_context::update(const void* data, int length) {
    feed_blocks<md4_blocks>(state, bit_count, block, data, length);
}

void md4_context::update(const str& data) { update(data.c_str(), data.length()); }

void md4_context::final(uint8_t digest[16]) { md_finish<md4_blocks>(state, bit_count, block, digest); }

str md4_context::final_raw() {
    uint8_t digest[16];
    final(digest);
    return str(digest, 16);
}

md5_context::md5_context() { md_init(state, bit_count); }

// `hmac_raw` relies on calls adding up: it feeds the 64-byte pad first and then the data.
void md5_context::update(const void* data, int length) {
    feed_blocks<md5_blocks>(state, bit_count, block, data, length);
}

void md5_context::update(const str& data) { update(data.c_str(), data.length()); }

// Writes exactly 16 bytes. The context is not reset, so another message needs a new one.
void md5_context::final(uint8_t digest[16]) { md_finish<md5_blocks>(state, bit_count, block, digest); }

str md5_context::final_raw() {
    uint8_t digest[16];
    final(digest);
    // The length is passed because a raw digest may contain zero bytes.
    return str(digest, 16);
}

str md5_context::final_hex() {
    static constexpr char digits[] = "0123456789abcdef";
    uint8_t digest[16];
    final(digest);
    char text[32];
    for (int i = 0; i < 16; ++i) {
        // High half first: 0x3f becomes "3f".
        text[2 * i] = digits[digest[i] >> 4];
        text[2 * i + 1] = digits[digest[i] & 15];
    }
    // `text` has no terminating zero, so the length has to be given.
    return str(text, 32);
}

str md4_raw(const str& data) {
    md4_context c;
    c.update(data);
    return c.final_raw();
}

str md5_raw(const str& data) {
    md5_context c;
    c.update(data);
    return c.final_raw();
}

// Empty input is still padded and hashed, so the result has 32 characters even then.
// `digest_response` hashes this text again, so changing the letter case would change its
// responses.
str md5_hex(const str& data) {
    md5_context c;
    c.update(data);
    return c.final_hex();
}
