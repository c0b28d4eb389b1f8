// The PNG writer's bytes where the format fixes them, and the two readers
// against what the writer makes and against damaged, oversized and
// hostile files: a reader gives the empty result, never more than the
// header allows.
#include "media/image/png_codec.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/crc32.h"
#include "core/deflate/adler32.h"
#include "core/deflate/deflate.h"
#include "core/deflate/inflate.h"

namespace {

// The copy goes by the view's length, so zero bytes inside PNG data survive and results can be
// compared as std::string.
std::string bytes_of(const str& s) { return std::string(s.view()); }

// Each char passes through uint8_t first: where char is signed, a byte such as 0x89 would
// otherwise sign-extend and set the higher bits. The caller must make sure that four bytes exist
// at the offset.
uint32_t be32(const std::string& s, size_t at) {
    return uint32_t(uint8_t(s[at])) << 24 | uint32_t(uint8_t(s[at + 1])) << 16 | uint32_t(uint8_t(s[at + 2])) << 8 |
           uint32_t(uint8_t(s[at + 3]));
}

std::string be32_bytes(uint32_t v) { return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }

// The length field counts the data alone, while the CRC covers type and data together, hence the
// joined body. Neither field is checked against the type, so tests can build chunks with unusual
// contents.
std::string chunk(const std::string& type, const std::string& data) {
    std::string body = type + data;
    return be32_bytes(uint32_t(data.size())) + body + be32_bytes(crc32(str(body.data(), int(body.size()))));
}

// A zlib stream of the text with its Adler-32, as the writer makes them.
std::string zlib_of(const std::string& text) {
    str s(text.data(), int(text.size()));
    adler32 check;
    check.add(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    // The Adler-32 is appended here as the last four bytes, which the test of a shortened stream
    // relies on when it cuts exactly four.
    return bytes_of(zlib_compress_png({s})) + be32_bytes(check.value());
}

const std::string signature = "\x89PNG\r\n\x1a\n";

std::string header(uint32_t w, uint32_t h, uint8_t depth, uint8_t colour_type) {
    // The braces build five single bytes, zeros included; with the two sizes they make the 13 data
    // bytes of IHDR. The last three are compression, filter and interlace method.
    return chunk("IHDR", be32_bytes(w) + be32_bytes(h) + std::string{char(depth), char(colour_type), 0, 0, 0});
}

str as_str(const std::string& s) { return str(s.data(), int(s.size())); }

// Length 0, the type and the CRC of an empty IEND chunk. The explicit 12 is needed because the
// literal starts with zero bytes, at which a plain C string would end.
const std::string file_end = std::string("\0\0\0\0IEND\xae\x42\x60\x82", 12);

TEST(png_codec, a_one_pixel_canvas_gives_the_fixed_bytes) {
    png24_image image;
    image.resize(1, 1);
    image.set_pixel(0, 0, pack_colour(17, 34, 51, 68));
    std::string png = bytes_of(png_encode(image));
    EXPECT_EQ(png.substr(0, 8), signature);
    EXPECT_EQ(png.substr(8, 8), std::string("\0\0\0\x0dIHDR", 8));
    EXPECT_EQ(png.substr(16, 13), std::string("\0\0\0\x01\0\0\0\x01\x08\x06\0\0\0", 13));
    ASSERT_EQ(png.substr(37, 4), "IDAT");
    // The signature takes 8 bytes and the IHDR chunk 4 + 4 + 13 + 4 = 25, so the IDAT length
    // stands at 33, its type at 37 and its data at 41.
    uint32_t len = be32(png, 33);
    std::vector<str> rows;
    ASSERT_TRUE(zlib_deflate(as_str(png.substr(41, len)), rows));  // the Adler-32 checks too
    std::string joined;
    for (const str& r : rows) joined += bytes_of(r);
    // One row is a filter byte of 0 followed by red, green, blue and alpha: 17, 34, 51, 68 are
    // 0x11, 0x22, 0x33, 0x44.
    EXPECT_EQ(joined, std::string("\0\x11\x22\x33\x44", 5));
    EXPECT_EQ(png.substr(png.size() - 12), file_end);

    png24_image empty;
    std::string bare = bytes_of(png_encode(empty));
    EXPECT_EQ(bare, signature + header(0, 0, 8, 6) + file_end);
    grey_image grey;
    EXPECT_EQ(bytes_of(png_encode_grey(grey)), signature + header(0, 0, 8, 4) + file_end);
    empty.resize(0, 10);  // no pixels: no image data
    EXPECT_EQ(bytes_of(png_encode(empty)), signature + header(0, 10, 8, 6) + file_end);
}

TEST(png_codec, decoding_gives_back_what_was_encoded) {
    // The fixed seed gives the same pixels in every run, so a failure can be repeated.
    std::mt19937 random(7);
    png24_image image;
    image.resize(37, 23);
    for (int y = 0; y < 23; ++y)
        for (int x = 0; x < 37; ++x) {
            uint32_t c = random();
            if (x % 5 == 0) c &= ~255u;  // alpha 0: comes back as 0
            // Alpha is the low byte. Setting its lowest bit keeps a random colour outside the
            // transparent columns from having alpha 0: 0x12345600 becomes 0x12345601.
            image.set_pixel(x, y, c | (x % 5 == 0 ? 0 : 1));
        }
    png24_image back = png_decode(png_encode(image));
    ASSERT_EQ(back.width(), 37);
    ASSERT_EQ(back.height(), 23);
    // The comparison is with what the source image reads back, not with the random value, so it
    // holds whatever set_pixel keeps of a transparent pixel's colour.
    for (int y = 0; y < 23; ++y)
        for (int x = 0; x < 37; ++x) EXPECT_EQ(back.get_pixel(x, y), image.get_pixel(x, y)) << x << "," << y;

    grey_image grey;
    grey.resize(5, 3);
    grey.set_pixel(4, 2, 99, 200);
    grey.set_pixel(0, 0, 7, 255);
    grey.set_pixel(1, 0, 7, 0);
    png24_image from_grey = png_decode(png_encode_grey(grey));
    ASSERT_EQ(from_grey.width(), 5);
    EXPECT_EQ(from_grey.get_pixel(4, 2), pack_colour(99, 99, 99, 200));
    EXPECT_EQ(from_grey.get_pixel(0, 0), pack_colour(7, 7, 7, 255));
    // The grey value 7 is lost here: a fully transparent pixel reads as 0 in all four channels.
    EXPECT_EQ(from_grey.get_pixel(1, 0), 0u);
}

TEST(png_codec, decoding_refuses_what_it_does_not_support) {
    // The rows are taken as they are, filter bytes included, and need not fit the given size;
    // several cases depend on that mismatch.
    auto rgba_file = [](uint32_t w, uint32_t h, const std::string& rows) {
        return signature + header(w, h, 8, 6) + chunk("IDAT", zlib_of(rows)) + file_end;
    };
    const std::string one_pixel = std::string("\0\x01\x02\x03\x04", 5);
    struct refusal {
        const char* what;
        std::string file;
    };
    std::string truncated = rgba_file(1, 1, one_pixel);
    // The 20 bytes are the 12 of IEND, the 4 of the IDAT chunk's CRC and the 4 of the Adler-32, so
    // the length that IDAT declares reaches past the end of the file.
    truncated.resize(truncated.size() - 20);
    // 1024 x 1024 is 1,048,576, one pixel over the limit. The huge width with no rows has a pixel
    // count of 0, so a check of the product alone would let it through. In the damaged stream the
    // zlib header is valid, but the 0xff after it selects a reserved deflate block type.
    const refusal cases[] = {
        {"no signature", "GIF89a" + rgba_file(1, 1, one_pixel).substr(6)},
        {"empty", ""},
        {"palette header", signature + header(1, 1, 8, 3) + chunk("IDAT", zlib_of(one_pixel)) + file_end},
        {"16-bit channels", signature + header(1, 1, 16, 6) + chunk("IDAT", zlib_of(one_pixel)) + file_end},
        {"interlaced", signature + chunk("IHDR", be32_bytes(1) + be32_bytes(1) + std::string{8, 6, 0, 0, 1}) +
                           chunk("IDAT", zlib_of(one_pixel)) + file_end},
        {"over 1,048,575 pixels", rgba_file(2000, 1000, "")},
        {"1024 x 1024", rgba_file(1024, 1024, "")},
        {"a huge width of no rows", rgba_file(0xFFFFFFFF, 0, "")},
        // More inflated bytes than 1 x 1 pixels need: the empty image.
        {"over-long image data", rgba_file(1, 1, one_pixel + std::string(100, 'x'))},
        {"damaged image data",
         signature + header(1, 1, 8, 6) + chunk("IDAT", std::string("\x78\x9c\xff\xff\0\0\0\0", 8)) + file_end},
    };
    for (const refusal& c : cases) {
        png24_image image = png_decode(as_str(c.file));
        EXPECT_EQ(image.width(), 0) << c.what;
        EXPECT_EQ(image.height(), 0) << c.what;
    }
    // A chunk cut by the end of the file ends the reading: the header was
    // read, the image data never.
    png24_image cut = png_decode(as_str(truncated));
    EXPECT_EQ(cut.width(), 1);
    EXPECT_EQ(cut.get_pixel(0, 0), 0u);
    // The largest picture allowed is read.
    png24_image largest = png_decode(as_str(rgba_file(1023, 1025, "")));
    EXPECT_EQ(largest.width(), 1023);
    EXPECT_EQ(largest.height(), 1025);
    // A stream cut short fills what it holds.
    std::string two_rows = std::string("\0\x10\x20\x30\xff", 5) + std::string("\0\x40\x50\x60\xff", 5);
    std::string stream = zlib_of(two_rows);
    // Only the Adler-32 is missing here; the deflate data of both rows is still complete.
    png24_image partial = png_decode(
        as_str(signature + header(1, 2, 8, 6) + chunk("IDAT", stream.substr(0, stream.size() - 4)) + file_end));
    EXPECT_EQ(partial.get_pixel(0, 0), pack_colour(0x10, 0x20, 0x30, 0xff));
    // Every image data chunk starts again at the first row.
    png24_image split = png_decode(as_str(signature + header(1, 2, 8, 6) + chunk("IDAT", zlib_of(two_rows)) +
                                          chunk("IDAT", zlib_of(two_rows.substr(5))) + file_end));
    EXPECT_EQ(split.get_pixel(0, 0), pack_colour(0x40, 0x50, 0x60, 0xff));
}

// Colour type 3 at depth 8: the palette is a run of RGB triples, and each row is a filter byte
// followed by one index per pixel.
std::string font_file(uint32_t w, uint32_t h, const std::string& palette, const std::string& rows) {
    return signature + header(w, h, 8, 3) + chunk("PLTE", palette) + chunk("IDAT", zlib_of(rows)) + file_end;
}

TEST(png_codec, a_font_takes_its_coverage_from_the_palette) {
    const std::string black_white = std::string("\0\0\0\xff\xff\xff", 6);
    // Two rows of three pixels: index 0 (black), 1 (white), 2 (past the
    // palette).
    const std::string rows = std::string("\0\x00\x01\x02\0\x02\x01\x00", 8);
    alpha_map map = png_decode_font(as_str(font_file(3, 2, black_white, rows)));
    ASSERT_EQ(map.width(), 3);
    ASSERT_EQ(map.height(), 2);
    // Coverage is the inverse of brightness: black gives 255, white 0. An index past the palette
    // counts as uncovered instead of failing the whole file.
    EXPECT_EQ(map.get(0, 0), 255);
    EXPECT_EQ(map.get(1, 0), 0);
    EXPECT_EQ(map.get(2, 0), 0);
    EXPECT_EQ(map.get(2, 1), 255);
    // A mid grey (128, 128, 128) covers 255 - 385 / 3.
    alpha_map grey = png_decode_font(as_str(font_file(1, 1, "\x80\x80\x80", std::string("\0\0", 2))));
    EXPECT_EQ(grey.get(0, 0), 127);

    struct refusal {
        const char* what;
        std::string file;
    };
    std::string cut = font_file(3, 2, black_white, rows);
    // Signature and IHDR end at byte 33, so 40 bytes stop inside the type of the PLTE chunk.
    // Unlike png_decode, which keeps the header's size after a cut chunk, the font reader must
    // give an empty map.
    cut.resize(40);
    // Three pixels by two rows need 2 x (1 + 3) = 8 bytes. The font reader wants exactly that
    // many: 7 are refused as well as 58, whereas png_decode accepts image data that is too short.
    const refusal cases[] = {
        {"rows of another length", font_file(3, 2, black_white, rows.substr(0, 7))},
        {"rows beyond the header's", font_file(3, 2, black_white, rows + std::string(50, '\0'))},
        {"RGBA header", signature + header(3, 2, 8, 6) + chunk("IDAT", zlib_of(rows)) + file_end},
        {"too wide", font_file(32769, 1, black_white, "")},
        {"too tall", font_file(1, 4097, black_white, "")},
        {"a chunk cut short", cut},
        {"signature only", signature},
        {"no image data", signature + header(3, 2, 8, 3) + chunk("PLTE", black_white) + file_end},
    };
    for (const refusal& c : cases) {
        alpha_map m = png_decode_font(as_str(c.file));
        EXPECT_EQ(m.width(), 0) << c.what;
        EXPECT_EQ(m.height(), 0) << c.what;
    }
}

}  // namespace
