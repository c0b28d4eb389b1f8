// Writing and reading PNG files: chunks with their CRC-32, rows compressed
// into one zlib stream, and the two readers.
#include "media/image/png_codec.h"

#include <algorithm>
#include <vector>

#include "core/crc32.h"
#include "core/deflate/adler32.h"
#include "core/deflate/deflate.h"
#include "core/deflate/inflate.h"

namespace {

const char png_signature[8] = {'\x89', 'P', 'N', 'G', '\r', '\n', '\x1a', '\n'};

void put_be32(str& out, uint32_t v) { out += str(char(v >> 24), char(v >> 16), char(v >> 8), char(v)); }

uint32_t get_be32(const str& s, int64_t at) {
    return uint32_t(s.at(int(at))) << 24 | uint32_t(s.at(int(at + 1))) << 16 | uint32_t(s.at(int(at + 2))) << 8 |
           uint32_t(s.at(int(at + 3)));
}

// Length, type, data and the CRC-32 of type and data.
void png_chunk(str& out, const char* type, const str& data) {
    str body = str(type) + data;
    put_be32(out, uint32_t(data.length()));
    out += body;
    put_be32(out, crc32(body));
}

// Signature, header, the image data of the rows (when there are any) and
// the end; the rows come from row(y) for y from the top.
template <class Row>
str png_file(int32_t width, int32_t height, uint8_t colour_type, Row row) {
    // A canvas with a negative side holds no pixels and is written as one
    // of that side 0.
    uint32_t w = uint32_t(std::max(width, 0)), h = uint32_t(std::max(height, 0));
    str out(png_signature, 8);
    str header;
    put_be32(header, w);
    put_be32(header, h);
    header += str(char(8), char(colour_type), char(0), char(0));
    header += char(0);
    png_chunk(out, "IHDR", header);
    if (w != 0 && h != 0) {
        std::vector<str> rows;
        rows.reserve(h);
        adler32 check;
        for (int32_t y = 0; y < int32_t(h); ++y) {
            rows.push_back(row(y));
            check.add(reinterpret_cast<const uint8_t*>(rows.back().c_str()), size_t(rows.back().length()));
        }
        str data = zlib_compress_png(rows);
        put_be32(data, check.value());
        png_chunk(out, "IDAT", data);
    }
    png_chunk(out, "IEND", str());
    return out;
}

bool has_signature(const str& bytes) { return bytes.length() >= 8 && bytes.left(8) == str(png_signature, 8); }

// The zlib stream of an image data chunk, its Adler-32 left off, inflated
// to at most `limit` bytes.  False for a damaged stream or one that would
// give more; a stream cut short gives what it holds.
bool inflate_image_data(const str& data, int64_t limit, str& out) {
    inflate_stream stream;
    inflate_init(stream);
    out = zlib_inflate(stream, data.left(std::max(data.length() - 4, 0)), limit);
    return !stream.failed();
}

constexpr uint32_t png_pixel_limit = 0xFFFFF;
constexpr uint32_t font_width_limit = 32768;
constexpr uint32_t font_height_limit = 4096;

}  // namespace

str png_encode(const png24_image& image) {
    return png_file(image.width(), image.height(), 6, [&](int32_t y) {
        str row(static_cast<unsigned char>(0), 1 + 4 * image.width());
        char* p = row.c_str_writable() + 1;
        for (int32_t x = 0; x < image.width(); ++x) {
            uint32_t c = image.get_pixel(x, y);
            *p++ = char(colour_red(c));
            *p++ = char(colour_green(c));
            *p++ = char(colour_blue(c));
            *p++ = char(colour_alpha(c));
        }
        return row;
    });
}

str png_encode_grey(const grey_image& image) {
    return png_file(image.width(), image.height(), 4, [&](int32_t y) {
        str row(static_cast<unsigned char>(0), 1 + 2 * image.width());
        char* p = row.c_str_writable() + 1;
        for (int32_t x = 0; x < image.width(); ++x) {
            int i = y * image.width() + x;
            *p++ = char(image.grey().at(i));
            *p++ = char(image.alpha().at(i));
        }
        return row;
    });
}

png24_image png_decode(const str& bytes) {
    png24_image image;
    if (!has_signature(bytes)) return image;
    const int64_t n = bytes.length();
    int bytes_per_pixel = 0;
    for (int64_t pos = 8; pos + 8 < n;) {
        int64_t len = get_be32(bytes, pos);
        str type = bytes.substr(int(pos) + 4, 4);
        if (pos + 8 + len > n) break;
        str data = bytes.substr(int(pos) + 8, int(len));
        pos += len + 12;
        if (type == "IHDR" && len == 13) {
            uint32_t w = get_be32(data, 0), h = get_be32(data, 4);
            uint8_t depth = uint8_t(data.at(8)), colour_type = uint8_t(data.at(9));
            bool plain = depth == 8 && data.at(10) == 0 && data.at(11) == 0 && data.at(12) == 0;
            int bpp = !plain ? 0 : colour_type == 6 ? 4 : colour_type == 4 ? 2 : 0;
            // Either side alone is held to the pixel limit too, so that a
            // header of 0 rows cannot give a width beyond 32 bits.
            if (bpp == 0 || uint64_t(w) * h > png_pixel_limit || w > png_pixel_limit || h > png_pixel_limit) continue;
            bytes_per_pixel = bpp;
            image.resize(int32_t(w), int32_t(h));
        } else if (type == "IDAT" && bytes_per_pixel != 0) {
            const int64_t stride = 1 + int64_t(bytes_per_pixel) * image.width();
            str rows;
            if (!inflate_image_data(data, stride * image.height(), rows)) return png24_image();
            int at = 0;
            for (int32_t y = 0; y < image.height(); ++y) {
                ++at;  // the row's filter type, not applied
                for (int32_t x = 0; x < image.width(); ++x) {
                    uint32_t c;
                    if (bytes_per_pixel == 4) {
                        c = pack_colour(rows.at(at), rows.at(at + 1), rows.at(at + 2), rows.at(at + 3));
                    } else {
                        uint32_t grey = uint32_t(rows.at(at));
                        c = pack_colour(grey, grey, grey, rows.at(at + 1));
                    }
                    at += bytes_per_pixel;
                    image.set_pixel(x, y, c);
                }
            }
        }
    }
    return image;
}

alpha_map png_decode_font(const str& bytes) {
    alpha_map map;
    if (!has_signature(bytes)) return map;
    const int64_t n = bytes.length();
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> palette;
    str pixels;
    bool unusable = false;
    for (int64_t pos = 8;;) {
        // The last 16 bytes or fewer (the end chunk) are never examined.
        if (n - pos <= 16) break;
        int64_t len = get_be32(bytes, pos);
        if (n - pos < len + 8) return map;
        str type = bytes.substr(int(pos) + 4, 4);
        str data = bytes.substr(int(pos) + 8, int(std::min<int64_t>(len, n - pos - 8)));
        pos += len + 12;
        if (type == "IHDR") {
            width = get_be32(data, 0);
            height = get_be32(data, 4);
            if (data.at(8) != 8 || data.at(9) != 3 || data.at(10) != 0 || width > font_width_limit ||
                height > font_height_limit)
                return map;
        } else if (type == "PLTE") {
            palette.clear();
            for (int i = 0; i + 2 < data.length() && palette.size() < 256; i += 3)
                palette.push_back(uint8_t(255 - (data.at(i) + data.at(i + 1) + data.at(i + 2) + 1) / 3));
        } else if (type == "IDAT") {
            unusable = !inflate_image_data(data, (int64_t(width) + 1) * height, pixels);
        }
    }
    if (unusable || width == 0 || height == 0 || pixels.length() != (int64_t(width) + 1) * height) return map;
    map.resize(int32_t(width), int32_t(height));
    for (uint32_t i = 0; i < height; ++i)
        for (uint32_t j = 0; j < width; ++j) {
            uint32_t index = uint32_t(pixels.at(int((width + 1) * i + 1 + j)));
            map.set(int32_t(j), int32_t(i), index < palette.size() ? palette[index] : 0);
        }
    return map;
}
