// The feeding scheme shared by MD4, MD5 and SHA-1 (the reference update of
// RFC 1321): a bit count of two 32-bit words, a 64-byte partial block, and a
// block function that hashes whole blocks in place of the state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

using block_function = void (*)(uint32_t* state, const uint8_t* blocks, size_t count);

// Adds `length` bytes to the message.  Whole blocks of the input are hashed
// where they lie; only a partial block is copied.
template <block_function transform>
inline void feed_blocks(uint32_t* state, uint32_t bit_count[2], uint8_t block[64], const void* data, int length) {
    if (length <= 0) return;
    const auto* in = static_cast<const uint8_t*>(data);
    auto n = static_cast<uint32_t>(length);
    uint32_t fill = (bit_count[0] >> 3) & 63;
    uint32_t low = bit_count[0] + (n << 3);
    if (low < bit_count[0]) ++bit_count[1];
    bit_count[0] = low;
    bit_count[1] += n >> 29;
    uint32_t i = 0;
    if (fill + n >= 64) {
        if (fill) {
            i = 64 - fill;
            memcpy(block + fill, in, i);
            transform(state, block, 1);
            fill = 0;
        }
        size_t whole = (n - i) / 64;
        if (whole) transform(state, in + i, whole);
        i += static_cast<uint32_t>(whole * 64);
    }
    memcpy(block + fill, in + i, n - i);
}

// The one 0x80 byte and the zeros that end every message before its length.
inline constexpr uint8_t padding_block[64] = {0x80};

// The number of padding bytes that leave 8 bytes for the length.
inline int padding_length(const uint32_t bit_count[2]) {
    int fill = static_cast<int>((bit_count[0] >> 3) & 63);
    return fill < 56 ? 56 - fill : 120 - fill;
}
