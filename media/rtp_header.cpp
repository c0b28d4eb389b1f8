// Reading the fixed parts of a received RTP packet (rtp_header.h).
#include "media/rtp_header.h"

int rtp_header_length(const str& datagram) {
    int n = datagram.length();
    if (n < 12) return -1;
    int length = 12 + 4 * (datagram.at(0) & 0x0F);
    if (datagram.at(0) & 0x10) {
        // The extension's first word must lie inside the datagram before its length is read from
        // bytes 2 and 3. Without CSRCs, a length of 2 gives 12 + 4 × 3 = 24.
        if (length + 4 > n) return -1;
        length += 4 * (static_cast<int>(rtp_u16(datagram, length + 2)) + 1);
    }
    return length <= n ? length : -1;
}

uint32_t rtp_u16(const str& datagram, int at) {
    return static_cast<uint32_t>(datagram.at(at)) << 8 | static_cast<uint32_t>(datagram.at(at + 1));
}

uint32_t rtp_u32(const str& datagram, int at) { return rtp_u16(datagram, at) << 16 | rtp_u16(datagram, at + 2); }
