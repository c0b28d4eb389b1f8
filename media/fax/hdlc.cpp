// HDLC frame check, repair and transmission bit text (see hdlc.h).
#include "media/fax/hdlc.h"

#include <algorithm>
#include <array>
#include <vector>

namespace {

const std::array<uint16_t, 256> crc_table = [] {
    std::array<uint16_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0x8408 : c >> 1;
        t[i] = static_cast<uint16_t>(c);
    }
    return t;
}();

uint16_t crc_over(const str& data) {
    uint16_t crc = 0xFFFF;
    const char* p = data.c_str();
    for (int i = 0; i < data.length(); ++i)
        crc = static_cast<uint16_t>((crc >> 8) ^ crc_table[(crc ^ static_cast<uint8_t>(p[i])) & 0xFF]);
    return crc;
}

// One zero-input step of the bitwise CRC register.
uint16_t clock_zero(uint16_t reg) {
    return static_cast<uint16_t>((reg & 1) ? (reg >> 1) ^ 0x8408 : reg >> 1);
}

void flip(str& frame, int bit) {
    int i = bit / 8;
    frame.set_at(i, static_cast<uint8_t>(frame.at(i) ^ (1 << (bit % 8))));
}

const char flag_bits[] = "01111110";

// Appends the octets LSB first with a 0 after every five 1 bits in a row.
void append_stuffed(str& bits, const str& octets) {
    int ones = 0;
    for (int i = 0; i < octets.length(); ++i) {
        int byte = octets.at(i);
        for (int k = 0; k < 8; ++k) {
            if ((byte >> k) & 1) {
                bits.append('1');
                if (++ones == 5) {
                    bits.append('0');
                    ones = 0;
                }
            } else {
                bits.append('0');
                ones = 0;
            }
        }
    }
}

void append_flags(str& bits, int count) {
    for (int i = 0; i < count; ++i) bits.append(flag_bits, 8);
}

void append_frame(str& bits, const str& frame) {
    str copy = frame;
    hdlc_add_fcs(copy);
    append_stuffed(bits, copy);
}

// 44 flags: at least 350 bits of preamble.
void append_preamble(str& bits) {
    int start = bits.length();
    while (bits.length() - start < 350) bits.append(flag_bits, 8);
}

}  // namespace

void hdlc_add_fcs(str& frame) {
    uint16_t fcs = static_cast<uint16_t>(~crc_over(frame));
    frame.append(static_cast<char>(fcs & 0xFF));
    frame.append(static_cast<char>(fcs >> 8));
}

bool hdlc_check_fcs(const str& frame) {
    return crc_over(frame) == 0xF0B8;
}

bool hdlc_repair_frame(str& frame) {
    uint16_t crc = crc_over(frame);
    if (crc == 0xF0B8) return true;
    int n = frame.length();
    if (n == 0 || n > hdlc_max_frame) return false;
    // The CRC is linear: flipping bit k changes the final register by the
    // syndrome of k, the register of a lone 1 bit clocked to the end.
    uint16_t wanted = crc ^ 0xF0B8;
    int bits = 8 * n;
    std::vector<uint32_t> by_value(static_cast<size_t>(bits));  // syndrome << 16 | bit
    std::vector<uint16_t> syndrome(static_cast<size_t>(bits));
    uint16_t reg = 1;
    for (int k = bits - 1; k >= 0; --k) {
        reg = clock_zero(reg);
        syndrome[k] = reg;
        by_value[k] = (uint32_t{reg} << 16) | static_cast<uint32_t>(k);
    }
    for (int k = 0; k < bits; ++k)
        if (syndrome[k] == wanted) {
            flip(frame, k);
            return true;
        }
    std::sort(by_value.begin(), by_value.end());
    // For each i in order the smallest j with syndrome(i) ^ syndrome(j) ==
    // wanted; j differs from i because wanted is not 0.
    for (int i = 0; i < bits; ++i) {
        uint32_t value = syndrome[i] ^ wanted;
        auto it = std::lower_bound(by_value.begin(), by_value.end(), value << 16);
        if (it != by_value.end() && (*it >> 16) == value) {
            flip(frame, i);
            flip(frame, static_cast<int>(*it & 0xFFFF));
            return true;
        }
    }
    return false;
}

void hdlc_send_frame(str& bits, const str& frame) {
    append_preamble(bits);
    append_frame(bits, frame);
    append_flags(bits, 3);
    bits.append("00", 2);
}

void hdlc_send_two_frames(str& bits, const str& first, const str& second) {
    append_preamble(bits);
    append_frame(bits, first);
    append_flags(bits, 7);
    append_frame(bits, second);
    append_flags(bits, 3);
    bits.append("00", 2);
}

uint8_t reverse_bits(uint8_t byte) {
    uint8_t r = 0;
    for (int k = 0; k < 8; ++k)
        if (byte & (1 << k)) r |= static_cast<uint8_t>(0x80 >> k);
    return r;
}
