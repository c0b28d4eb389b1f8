// One-dimensional (modified Huffman) T.4 coding of a fax page for sending.
//
// The bitmap holds the rows one after another, (width + 7) / 8 bytes each,
// most significant bit first, 1 = black.  Every row is preceded by an EOL;
// six EOLs (the return to control) follow the last row; the bits are packed
// most significant first without fill bits.  Work and output are linear in
// the page size.
#pragma once

#include <cstdint>

#include "core/str.h"

class t4_encoder {
public:
    // A bitmap shorter than the page is extended with white (0) bytes.
    t4_encoder(const str& bitmap, int32_t width, int32_t height);

    // The coded page.
    str encode();

private:
    int pixel(int32_t row, int32_t column) const;
    void put_bits(uint32_t bits, int length);
    void put_run(int colour, int32_t run);

    str bitmap_;
    int32_t width_;
    int32_t height_;
    uint8_t bit_byte_ = 0;
    uint32_t bit_count_ = 0;
    str output_;
};
