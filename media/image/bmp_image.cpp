// The paletted BMP canvas and its two file layouts: the 54-byte header
// with a 16-colour palette for 4 bits, and the 122-byte header with
// bit-field masks over BGRA pixels for 8 bits.
#include "media/image/bmp_image.h"

#include <algorithm>

namespace {

// Builds a paletted canvas in memory and serialises it as a BMP file. The canvas needs init first,
// since that allocates the zeroed palette and pixel buffers which the setters then write within
// bounds. The encoder only reads the canvas: 4-bit rows are copied as they are, while each 8-bit
// index is looked up in the palette and becomes four bytes.
void put_le32(str& out, uint32_t v) { out += str(char(v), char(v >> 8), char(v >> 16), char(v >> 24)); }
void put_le16(str& out, uint32_t v) { out += str(char(v), char(v >> 8)); }

// A canvas above this many pixel bytes is not made.
constexpr int64_t bmp_byte_limit = INT32_MAX / 4;

}  // namespace

void bmp_image::init(int32_t width, int32_t height, int32_t bits) {
    width_ = width;
    height_ = height;
    bits_ = bits;
    palette_ = str();
    pixels_ = str();
    stride_ = 0;
    if (bits != 4 && bits != 8) return;
    // Four bytes for each of the 2^bits entries: 64 bytes at 4 bits, 1024 at 8.
    palette_ = str(static_cast<unsigned char>(0), 4 << bits);
    // Rows are padded to whole 32-bit words: 9 pixels at 4 bits are 36 bits, and (36 + 31) / 32 *
    // 4 gives 8 bytes.
    int64_t stride = (int64_t(std::max(width, 0)) * bits + 31) / 32 * 4;
    int64_t size = stride * std::max(height, 0);
    // The pixel buffer stays empty here although the width and height are kept; set_pixel tests
    // for that before writing.
    if (size > bmp_byte_limit) return;
    stride_ = int32_t(stride);
    pixels_ = str(static_cast<unsigned char>(0), int(size));
}

void bmp_image::set_palette(int32_t index, uint8_t blue, uint8_t green, uint8_t red) {
    // The product is taken in 64 bits so a huge index cannot wrap, and the entry's last byte must
    // fit.
    if (index < 0 || 4 * int64_t(index) + 3 >= palette_.length()) return;
    palette_.set_at(4 * index, blue);
    palette_.set_at(4 * index + 1, green);
    palette_.set_at(4 * index + 2, red);
    palette_.set_at(4 * index + 3, 255);
}

void bmp_image::set_pixel(int32_t x, int32_t y, int32_t index) {
    if (x < 0 || y < 0 || x >= width_ || y >= height_ || pixels_.empty()) return;
    if (bits_ == 4) {
        int at = y * stride_ + x / 2;
        uint8_t old = uint8_t(pixels_.at(at));
        // The even pixel of a pair sits in the high nibble, and the neighbour's nibble is kept: x
        // = 3 changes the low half of byte 1.
        uint8_t value = x % 2 == 0 ? uint8_t((old & 0x0F) | (index & 15) << 4) : uint8_t((old & 0xF0) | (index & 15));
        pixels_.set_at(at, value);
    } else if (bits_ == 8) {
        pixels_.set_at(y * stride_ + x, uint8_t(index));
    }
}

void bmp_image::draw_vline(int32_t x, int32_t y, int32_t index, int32_t count) {
    if (bits_ != 4 || x < 0 || y < 0 || x >= width_ || y >= height_) return;
    // A 64-bit row keeps y + count from overflowing; a count of 0 or less draws nothing.
    for (int64_t row = y; row < int64_t(y) + count && row < height_; ++row) set_pixel(x, int32_t(row), index);
}

str bmp_encode(const bmp_image& image) {
    str out;
    const uint32_t width = uint32_t(image.width()), height = uint32_t(image.height());
    if (image.bits() == 4) {
        const uint32_t palette = uint32_t(image.palette().length()), pixels = uint32_t(image.pixels().length());
        out += "BM";
        put_le32(out, 54 + palette + pixels);
        put_le32(out, 0);
        // The pixels start after the 14-byte file header, the 40-byte info header and the palette:
        // 54 + 64 = 118.
        put_le32(out, 54 + palette);
        put_le32(out, 40);
        put_le32(out, width);
        put_le32(out, height);
        put_le16(out, 1);
        put_le16(out, 4);
        put_le32(out, 0);  // no compression
        put_le32(out, 0);  // image size
        put_le32(out, 3780);
        put_le32(out, 3780);
        put_le32(out, 16);  // colours used
        put_le32(out, 16);  // important colours
        out += image.palette();
        out += image.pixels();
        return out;
    }
    if (image.bits() != 8) return out;
    const int32_t w = std::max(image.width(), 0), h = std::max(image.height(), 0);
    const uint32_t pixels = uint32_t(int64_t(w) * h * 4);
    out += "BM";
    put_le32(out, 122 + pixels);  // file size
    put_le32(out, 0);
    put_le32(out, 122);
    put_le32(out, 108);
    put_le32(out, width);
    put_le32(out, height);
    put_le16(out, 1);
    put_le16(out, 32);
    put_le32(out, 3);  // bit-field masks
    put_le32(out, pixels);
    put_le32(out, 2835);
    put_le32(out, 2835);
    put_le32(out, 0);
    put_le32(out, 0);
    put_le32(out, 0x00FF0000);
    put_le32(out, 0x0000FF00);
    put_le32(out, 0x000000FF);
    put_le32(out, 0xFF000000);
    out += str(char(0x20), char(0x6E), char(0x69), char(0x57));
    out += str(static_cast<unsigned char>(0), 48);
    out.reserve(out.length() + int(pixels));
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            int index = image.pixels().at(y * image.stride() + x);
            // A palette entry is already in blue, green, red, alpha order, so it is copied whole.
            // Four-byte pixels need no row padding; the stride matters only for reading.
            out.append(image.palette().c_str() + 4 * index, 4);
        }
    return out;
}
