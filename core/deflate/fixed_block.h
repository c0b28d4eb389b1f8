// The fixed-Huffman block coder of DEFLATE (RFC 1951 section 3.2.6) and
// the zlib framing (RFC 1950) around it, which both compressors use
// (deflate.h, the thorough parse; quick_deflate.h, the quick one): the bit
// writer, the codes of the literals, lengths and distances, a block's
// opening, the synchronising end of a piece (the block's end code and an
// empty stored block, byte aligned), and the stream's two-byte head and
// closing (a final empty fixed block and the Adler-32).
//
// The writer writes into memory the caller has made room for
// (`fixed_block_room`): no bound is checked per code.  Inline, for the
// inner loops of both parsers; no state outside the writer.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/deflate/deflate_codes.h"
#include "core/str.h"

namespace fixed_block_detail {
// A code as it goes out: its bits in output order and their count.
struct out_code {
    uint32_t bits;
    uint32_t count;
};

// The fixed literal/length codes.
constexpr out_code fixed_symbol(int32_t symbol) {
    if (symbol < 144) return {reverse_code_bits(static_cast<uint32_t>(48 + symbol), 8), 8};
    if (symbol < 256) return {reverse_code_bits(static_cast<uint32_t>(400 + symbol - 144), 9), 9};
    if (symbol < 280) return {reverse_code_bits(static_cast<uint32_t>(symbol - 256), 7), 7};
    return {reverse_code_bits(static_cast<uint32_t>(192 + symbol - 280), 8), 8};
}

inline constexpr std::array<out_code, 256> literal_codes = [] {
    std::array<out_code, 256> t{};
    for (int32_t b = 0; b < 256; ++b) t[static_cast<size_t>(b)] = fixed_symbol(b);
    return t;
}();

// Length 3 to 258: its symbol's code followed by the extra bits.
inline constexpr std::array<out_code, 259> length_codes = [] {
    std::array<out_code, 259> t{};
    for (int32_t length = 3; length <= 258; ++length) {
        int32_t l = 0;
        while (l < 28 && deflate_length_base[l + 1] <= length) ++l;
        if (length == 258) l = 28;
        out_code symbol = fixed_symbol(257 + l);
        t[static_cast<size_t>(length)] = {symbol.bits | static_cast<uint32_t>(length - deflate_length_base[l])
                                                            << symbol.count,
                                          symbol.count + static_cast<uint32_t>(deflate_length_extra[l])};
    }
    return t;
}();

// The distance code of distance d - 1: entries 0-255 for d up to 256,
// then 256 + (d - 1) / 128.  Every code above 256 starts at a multiple of
// 128 plus one, so one distance stands for its whole slot.
inline constexpr std::array<uint8_t, 512> distance_code_of = [] {
    std::array<uint8_t, 512> t{};
    for (size_t slot = 0; slot < t.size(); ++slot) {
        int32_t d = slot < 256 ? static_cast<int32_t>(slot) + 1 : (static_cast<int32_t>(slot - 256) << 7) + 1;
        int32_t code = 0;
        while (code < 29 && deflate_distance_base[code + 1] <= d) ++code;
        t[slot] = static_cast<uint8_t>(code);
    }
    return t;
}();
}  // namespace fixed_block_detail

// The most bytes the codes of `length` bytes of text take, with a block's
// opening and its synchronising end: a literal takes at most 9 bits, a
// match of 3 bytes or more at most 31.
constexpr size_t fixed_block_room(int64_t length) { return static_cast<size_t>(length) * 11 / 8 + 16; }

// Bits packed least significant first (RFC 1951 section 3.1.1); whole
// 32-bit words leave at once.
class fixed_block_writer {
public:
    explicit fixed_block_writer(uint8_t* out) : out_(out) {}

    // The memory written to moved (the caller's buffer grew): the bits not
    // yet written stay.
    void move_to(uint8_t* out) { out_ = out; }
    uint8_t* position() const { return out_; }

    void put(uint32_t bits, uint32_t count) {
        acc_ |= static_cast<uint64_t>(bits) << count_;
        count_ += count;
        if (count_ >= 32) {
            for (int i = 0; i < 4; ++i) out_[i] = static_cast<uint8_t>(acc_ >> (8 * i));
            out_ += 4;
            acc_ >>= 32;
            count_ -= 32;
        }
    }

    // A block of the fixed codes, not final.
    void open_block() { put(2, 3); }

    void literal(uint8_t byte) {
        const fixed_block_detail::out_code& c = fixed_block_detail::literal_codes[byte];
        put(c.bits, c.count);
    }

    // A match of 3 to 258 bytes at a distance of 1 to 32768.
    void match(int32_t length, int32_t distance) {
        const fixed_block_detail::out_code& l = fixed_block_detail::length_codes[static_cast<size_t>(length)];
        put(l.bits, l.count);
        size_t slot =
            distance <= 256 ? static_cast<size_t>(distance - 1) : static_cast<size_t>(256 + ((distance - 1) >> 7));
        int32_t code = fixed_block_detail::distance_code_of[slot];
        put(reverse_code_bits(static_cast<uint32_t>(code), 5) |
                static_cast<uint32_t>(distance - deflate_distance_base[code]) << 5,
            5 + static_cast<uint32_t>(deflate_distance_extra[code]));
    }

    // Ends the open block and writes an empty stored block (final or not),
    // which leaves the output on a byte boundary: after a block that is
    // not final, a synchronising flush, so that pieces ended this way join
    // into one stream.  The end of what was written.
    uint8_t* end_block(bool final = false) {
        put(0, 7);  // end of block: code 256
        put(final ? 1 : 0, 3);
        uint8_t* end = pad();
        const uint8_t empty_stored[4] = {0x00, 0x00, 0xFF, 0xFF};
        std::memcpy(end, empty_stored, 4);
        out_ = end + 4;
        return out_;
    }

private:
    // Pads to a byte boundary and writes what is left.
    uint8_t* pad() {
        while (count_ > 0) {
            *out_++ = static_cast<uint8_t>(acc_);
            acc_ >>= 8;
            count_ = count_ > 8 ? count_ - 8 : 0;
        }
        acc_ = 0;
        return out_;
    }

    uint8_t* out_;
    uint64_t acc_ = 0;
    uint32_t count_ = 0;
};

// The two bytes that open a zlib stream (78 9C: method 8, a 32 KiB window,
// the default level).
inline constexpr uint8_t zlib_head_bytes[2] = {0x78, 0x9C};
inline void zlib_head(str& out) { out.append(reinterpret_cast<const char*>(zlib_head_bytes), 2); }

// The end of a zlib stream after pieces that each ended on a byte
// boundary: a final fixed block holding only its end code (3 bits, then
// 7), and the check value, most significant byte first.  Six bytes.
inline uint8_t* zlib_close_at(uint32_t check, uint8_t* out) {
    const uint8_t tail[6] = {0x03,
                             0x00,
                             static_cast<uint8_t>(check >> 24),
                             static_cast<uint8_t>(check >> 16 & 0xFF),
                             static_cast<uint8_t>(check >> 8 & 0xFF),
                             static_cast<uint8_t>(check & 0xFF)};
    std::memcpy(out, tail, 6);
    return out + 6;
}
inline void zlib_close(uint32_t check, str& out) {
    uint8_t tail[6];
    zlib_close_at(check, tail);
    out.append(reinterpret_cast<const char*>(tail), 6);
}
