/*
 * Computes the checksum one byte at a time from a 256-entry table that is built at compile time.
 */
#include "core/crc32.h"

#include <array>

namespace {
constexpr std::array<uint32_t, 256> make_table() {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t[i] = c;
    }
    return t;
}
constexpr std::array<uint32_t, 256> crc_table = make_table();
}  // namespace

uint32_t crc32_bytes(const void* data, int length) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    uint32_t c = 0xFFFFFFFFu;
    // The low byte of the running value, mixed with the input byte, picks the entry that replaces
    // eight single-bit steps.
    for (int i = 0; i < length; ++i) c = crc_table[(c ^ p[i]) & 0xff] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

uint32_t crc32(const str& data) { return crc32_bytes(data.view().data(), data.length()); }
