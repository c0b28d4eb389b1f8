// Packing and unpacking of the 10-octet frame (g729_frame.h).
#include "media/g729/g729_frame.h"

namespace {

constexpr int field_bits[11] = {8, 10, 8, 1, 13, 4, 7, 5, 13, 4, 7};

}  // namespace

void g729_unpack_frame(const uint8_t* b, int16_t* w) {
    w[0] = static_cast<int16_t>(b[0]);
    w[1] = static_cast<int16_t>((b[1] << 2) | (b[2] >> 6));
    w[2] = static_cast<int16_t>(((b[2] << 2) & 0xff) | (b[3] >> 6));
    w[3] = static_cast<int16_t>((b[3] >> 5) & 1);
    w[4] = static_cast<int16_t>(((b[3] & 0x1f) << 8) | b[4]);
    w[5] = static_cast<int16_t>(b[5] >> 4);
    w[6] = static_cast<int16_t>(((b[5] & 0x0f) << 3) | (b[6] >> 5));
    w[7] = static_cast<int16_t>(b[6] & 0x1f);
    w[8] = static_cast<int16_t>((b[7] << 5) | (b[8] >> 3));
    w[9] = static_cast<int16_t>(((b[8] & 7) << 1) | (b[9] >> 7));
    w[10] = static_cast<int16_t>(b[9] & 0x7f);
}

void g729_pack_frame(const int16_t* words, uint8_t* frame) {
    // The 80 bits gathered most significant first in a 64-bit window that
    // is emptied a whole octet at a time.
    uint64_t bits = 0;
    int pending = 0, out = 0;
    for (int k = 0; k < 11; ++k) {
        bits = (bits << field_bits[k]) | static_cast<uint16_t>(words[k]);
        pending += field_bits[k];
        while (pending >= 8) {
            pending -= 8;
            frame[out++] = static_cast<uint8_t>(bits >> pending);
        }
    }
}
