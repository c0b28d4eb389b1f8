// The image files against real decoders: Pillow and pngcheck read the PNG
// files of a donut, a graph and a grey statistics picture, and a zlib and
// struct reader in Python unpacks their rows; Pillow reads the 4-bit and
// 8-bit BMP files.  Every pixel a peer reads must equal the canvas's own.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "../run_command.h"
#include "../test_sources.h"
#include "media/image/bmp_image.h"
#include "media/image/png_codec.h"

namespace {

void write_bytes(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

std::string peer(const std::string& args) {
    return run_command(std::string(debian_python3) + " '" + test_source_file("media/image_peer.py") + "' " + args +
                       " 2>&1");
}

// The canvas's pixels as RGBA bytes, top row first.
std::string rgba_bytes(const png24_image& image) {
    std::string out;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            uint32_t c = image.get_pixel(x, y);
            out += {char(colour_red(c)), char(colour_green(c)), char(colour_blue(c)), char(colour_alpha(c))};
        }
    return out;
}

void check_png(const png24_image& image, const std::string& name) {
    write_bytes(name + ".png", std::string(png_encode(image).view()));
    write_bytes(name + ".rgba", rgba_bytes(image));
    EXPECT_EQ(peer("png " + name + ".png " + name + ".rgba RGBA"), "ok\n") << name;
    int status = -1;
    std::string said = run_command("pngcheck " + name + ".png 2>&1", &status);
    EXPECT_EQ(status, 0) << said;
}

TEST(image_peer, pillow_pngcheck_and_zlib_read_a_donut_and_a_graph) {
    const uint32_t red = pack_colour(255, 0, 0, 255), green = pack_colour(0, 255, 0, 255),
                   blue = pack_colour(0, 0, 255, 255);
    png24_image donut;
    donut.draw_donut(20, 40, {{256, red}, {256, green}, {512, blue}}, 0);
    // The ring at 1:30, 4:30 and 9 o'clock; its hole and corners clear.
    EXPECT_EQ(donut.get_pixel(61, 18), red);
    EXPECT_EQ(donut.get_pixel(61, 61), green);
    EXPECT_EQ(donut.get_pixel(10, 40), blue);
    for (auto [x, y] : {std::pair{40, 40}, std::pair{0, 0}, std::pair{79, 0}, std::pair{0, 79}, std::pair{79, 79}})
        EXPECT_EQ(donut.get_pixel(x, y), 0u);
    check_png(donut, "donut");

    png24_image graph;
    graph.resize(120, 60);
    graph.draw_graph(4, 0, 100, 50, {3, 20, 45, 12, 12, 12, 30, 0}, pack_colour(20, 40, 200, 255), 2,
                     pack_colour(250, 200, 0, 200), pack_colour(0, 120, 60, 90));
    check_png(graph, "graph");
}

TEST(image_peer, pillow_reads_a_grey_picture_as_grey_with_alpha) {
    grey_image picture;
    picture.resize(240, 41);
    std::string expected;
    for (int y = 0; y < 41; ++y)
        for (int x = 0; x < 240; ++x) picture.set_pixel(x, y, (x * 7 + y) & 255, (x + y * 13) & 255);
    for (int i = 0; i < 240 * 41; ++i) expected += {char(picture.grey().at(i)), char(picture.alpha().at(i))};
    write_bytes("stats.png", std::string(png_encode_grey(picture).view()));
    write_bytes("stats.la", expected);
    EXPECT_EQ(peer("png stats.png stats.la LA"), "ok\n");
    int status = -1;
    std::string said = run_command("pngcheck stats.png 2>&1", &status);
    EXPECT_EQ(status, 0) << said;
}

TEST(image_peer, pillow_reads_both_bmp_depths_with_their_palette_colours) {
    for (int bits : {4, 8}) {
        bmp_image image;
        image.init(13, 7, bits);
        const int colours = 1 << bits;
        for (int i = 0; i < colours; ++i) image.set_palette(i, uint8_t(i * 3), uint8_t(255 - i), uint8_t(i * 17));
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 13; ++x) image.set_pixel(x, y, (x * 5 + y * 3) % colours);
        if (bits == 4) image.draw_vline(12, 2, 9, 100);  // up to the top row
        // Pillow's rows are the picture's from the top: BMP row 6 first.
        std::string expected;
        for (int row = 6; row >= 0; --row)
            for (int x = 0; x < 13; ++x) {
                int index = bits == 4 && x == 12 && row >= 2 ? 9 : (x * 5 + row * 3) % colours;
                expected += {char(index * 17), char(255 - index), char(index * 3), char(255)};
            }
        std::string name = "image" + std::to_string(bits);
        write_bytes(name + ".bmp", std::string(bmp_encode(image).view()));
        write_bytes(name + ".rgba", expected);
        EXPECT_EQ(peer("bmp " + name + ".bmp " + name + ".rgba 13 7"), "ok\n") << bits;
    }
}

}  // namespace
