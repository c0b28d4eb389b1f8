/*
 * Checksums a text in one pass, or joins two checksums without rereading their bytes.
 */
#include "core/deflate/adler32.h"

uint32_t adler32_of(const str& text) {
    adler32 check;
    check.add(reinterpret_cast<const uint8_t*>(text.view().data()), static_cast<size_t>(text.length()));
    return check.value();
}

uint32_t adler32_join(uint32_t first, uint32_t second, int64_t second_length) {
    constexpr uint32_t base = 65521;
    uint32_t rem = static_cast<uint32_t>(second_length % base);
    uint32_t sum1 = first & 0xFFFF;
    uint32_t sum2 = static_cast<uint32_t>(static_cast<uint64_t>(rem) * sum1 % base);
    // Both parts' sums began at 1, so the second start is taken out here and rem times from sum2;
    // adding base prevents unsigned wraparound.
    sum1 += (second & 0xFFFF) + base - 1;
    sum2 += (first >> 16) + (second >> 16) + base - rem;
    if (sum1 >= base) sum1 -= base;
    if (sum1 >= base) sum1 -= base;
    if (sum2 >= base << 1) sum2 -= base << 1;
    if (sum2 >= base) sum2 -= base;
    return sum1 | sum2 << 16;
}
