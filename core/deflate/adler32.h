// Adler-32 (RFC 1950 section 8.2), the check value of a zlib stream, kept
// as its two running sums so that a stream can be checked piece by piece.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/str.h"

struct adler32 {
    uint32_t a = 1;
    uint32_t b = 0;

    void add(const uint8_t* bytes, size_t n) {
        // 5552 bytes is the longest run whose sums cannot overflow 32 bits.
        while (n > 0) {
            size_t run = n < 5552 ? n : 5552;
            n -= run;
            // Sixteen bytes at a time: b takes 16 a and each byte weighted
            // by the sums it enters, so the bytes need not wait on each other.
            for (; run >= 16; run -= 16, bytes += 16) {
                uint32_t sum = 0, weighted = 0;
                for (uint32_t k = 0; k < 16; ++k) {
                    sum += bytes[k];
                    weighted += (16 - k) * bytes[k];
                }
                b += 16 * a + weighted;
                a += sum;
            }
            for (; run > 0; --run, ++bytes) {
                a += *bytes;
                b += a;
            }
            a %= 65521;
            b %= 65521;
        }
    }
    uint32_t value() const { return b << 16 | a; }
};

// The Adler-32 of the text.
uint32_t adler32_of(const str& text);
// The Adler-32 of a text from those of its first part and of the rest,
// whose length is `second_length` bytes: the check of a stream joined from
// pieces made at different times.
uint32_t adler32_join(uint32_t first, uint32_t second, int64_t second_length);
