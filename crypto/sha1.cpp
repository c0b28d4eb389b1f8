// SHA-1 (FIPS 180-4).
//
// The 80 rounds run as straight-line code: the five working variables are
// renamed from round to round instead of moved, and the message schedule is a
// ring of 16 words expanded in place.
#include <bit>

#include "crypto/block_feed.h"
#include "crypto/byte_order.h"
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

void sha1_blocks(uint32_t* state, const uint8_t* p, size_t count) {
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
