// Modified Huffman coding of a page (see t4_encoder.h).
#include "media/fax/t4_encoder.h"

#include "media/fax/t4_codes.h"

namespace {
// Codes a bitmap row by row: encode() measures runs of equal pixels, put_run() splits each into
// code words, and put_bits() packs these into output_. A partly filled byte stays in bit_byte_
// between calls, so codes cross byte boundaries freely. encode() clears this state first, so it
// can be called again.
constexpr uint32_t eol_bits = 1;  // eleven 0 bits and a 1
constexpr int eol_length = 12;
constexpr int32_t longest_makeup = 2560;
}  // namespace

t4_encoder::t4_encoder(const str& bitmap, int32_t width, int32_t height)
    : bitmap_(bitmap), width_(width < 0 ? 0 : width), height_(height < 0 ? 0 : height) {
    int64_t need = int64_t{(width_ + 7) / 8} * height_;
    if (bitmap_.length() < need) bitmap_ += str(static_cast<unsigned char>(0), static_cast<int>(need - bitmap_.length()));
}

int t4_encoder::pixel(int32_t row, int32_t column) const {
    int64_t byte = int64_t{row} * ((width_ + 7) / 8) + column / 8;
    return (bitmap_.at(static_cast<int>(byte)) >> (7 - column % 8)) & 1;
}

void t4_encoder::put_bits(uint32_t bits, int length) {
    for (int i = length - 1; i >= 0; --i) {
        bit_byte_ = static_cast<uint8_t>((bit_byte_ << 1) | ((bits >> i) & 1));
        if (++bit_count_ == 8) {
            output_.append(static_cast<char>(bit_byte_));
            bit_byte_ = 0;
            bit_count_ = 0;
        }
    }
}

void t4_encoder::put_run(int colour, int32_t run) {
    t4_colour c = static_cast<t4_colour>(colour);
    // Runs beyond the longest make-up code take it repeatedly.
    while (run > longest_makeup + 63) {
        t4_code m = t4_makeup_code(c, longest_makeup / 64 - 1);
        put_bits(m.bits, m.length);
        run -= longest_makeup;
    }
    // A run of 2700 sends 2560 in the loop, then index (140 - 64) / 64 = 1, which is 128, and
    // finally terminating code 12. The terminating code is sent even for 0, because it is what
    // ends a run.
    if (run > 63) {
        t4_code m = t4_makeup_code(c, (run - 64) / 64);
        put_bits(m.bits, m.length);
        run %= 64;
    }
    t4_code t = t4_terminating_code(c, run);
    put_bits(t.bits, t.length);
}

str t4_encoder::encode() {
    output_.clear();
    bit_byte_ = 0;
    bit_count_ = 0;
    output_.reserve(height_ * 32 + 16);
    for (int32_t row = 0; row < height_; ++row) {
        put_bits(eol_bits, eol_length);
        // Rows start with white, so a row whose first pixel is black begins with a white run of 0.
        int colour = 0;
        int32_t x = 0;
        while (x < width_) {
            int32_t start = x;
            while (x < width_ && pixel(row, x) == colour) ++x;
            put_run(colour, x - start);
            colour ^= 1;
        }
    }
    for (int i = 0; i < 6; ++i) put_bits(eol_bits, eol_length);
    // The last bits move to the top of their byte, with zeros below.
    if (bit_count_ > 0) output_.append(static_cast<char>(bit_byte_ << (8 - bit_count_)));
    return output_;
}
