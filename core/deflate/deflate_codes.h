// The code tables of DEFLATE (RFC 1951 section 3.2.5) that the compressor
// and the decoder share: base and extra bits of the 29 length codes
// (257-285) and the 30 distance codes, and the bit reversal of Huffman
// codes, which go out least significant bit first.
#pragma once

#include <cstdint>

constexpr int32_t deflate_length_base[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                             31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr int32_t deflate_length_extra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                              2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr int32_t deflate_distance_base[30] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                               33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                               1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr int32_t deflate_distance_extra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                                6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// The n low bits of the code in reverse order.
constexpr uint32_t reverse_code_bits(uint32_t code, int32_t n) {
    uint32_t out = 0;
    for (int32_t i = 0; i < n; ++i) {
        out = out << 1 | (code & 1);
        code >>= 1;
    }
    return out;
}
