// The canvas's pixel operations: blending by the rules of straight-alpha
// source-over with its integer rounding, clipping of every drawing
// operation, resizing, scaled copies and glyph maps; the grey picture's
// plain writes.
#include <gtest/gtest.h>

#include "media/image/alpha_map.h"
#include "media/image/grey_image.h"
#include "media/image/png24_image.h"

namespace {

uint32_t rgba(uint32_t r, uint32_t g, uint32_t b, uint32_t a) { return pack_colour(r, g, b, a); }

struct blend_case {
    const char* what;
    uint32_t below;
    uint32_t drawn;
    uint32_t expected;
};

TEST(image_canvas, set_pixel_blends_by_the_source_alpha) {
    const blend_case cases[] = {
        {"half red on opaque white", rgba(255, 255, 255, 255), rgba(255, 0, 0, 128), rgba(255, 127, 127, 255)},
        {"half alpha on an untouched pixel is stored unchanged", 0, rgba(10, 20, 30, 128), rgba(10, 20, 30, 128)},
        {"alpha 0 changes nothing", rgba(1, 2, 3, 4), rgba(255, 255, 255, 0), rgba(1, 2, 3, 4)},
        {"alpha 255 overwrites", rgba(1, 2, 3, 4), rgba(9, 8, 7, 255), rgba(9, 8, 7, 255)},
        // k = 128 * 127 / 255 = 63, oa = 191; (255 * 128 + 127 * 128) / 191
        // = 256: clamped.
        {"half over half", rgba(255, 255, 255, 128), rgba(255, 255, 255, 128), rgba(255, 255, 255, 191)},
        // With sa = da = 1 red would come out at 509: clamped; green keeps
        // the destination's rounded share, 254.
        {"faint over faint is clamped", rgba(255, 255, 255, 1), rgba(255, 0, 255, 1), rgba(255, 254, 255, 1)},
        {"transparent black below counts as untouched", 0, rgba(0, 0, 0, 1), rgba(0, 0, 0, 1)},
        {"blue at 64 over opaque red", rgba(255, 0, 0, 255), rgba(0, 0, 255, 64), rgba(191, 0, 64, 255)},
    };
    for (const blend_case& c : cases) {
        png24_image image;
        image.resize(2, 2);
        image.set_pixel(1, 1, c.below);
        image.set_pixel(1, 1, c.drawn);
        EXPECT_EQ(image.get_pixel(1, 1), c.expected) << c.what;
        EXPECT_EQ(image.get_pixel(0, 0), 0u) << c.what;
    }
}

TEST(image_canvas, resize_keeps_the_pixels_only_at_the_same_size) {
    png24_image image;
    EXPECT_EQ(image.width(), 0);
    image.resize(3, 2);
    image.set_pixel(2, 1, rgba(1, 2, 3, 255));
    image.resize(3, 2);
    EXPECT_EQ(image.get_pixel(2, 1), rgba(1, 2, 3, 255));
    image.resize(2, 3);
    image.resize(3, 2);
    EXPECT_EQ(image.get_pixel(2, 1), 0u);

    // A side of 0 or less: the sizes are reported, nothing is stored.
    for (auto [w, h] : {std::pair{0, 10}, std::pair{-4, 3}, std::pair{5, -1}}) {
        image.resize(w, h);
        EXPECT_EQ(image.width(), w);
        EXPECT_EQ(image.height(), h);
        image.set_pixel(0, 0, rgba(9, 9, 9, 255));
        image.fill_rect(0, 0, 3, 3, rgba(9, 9, 9, 255));
        EXPECT_EQ(image.get_pixel(0, 0), 0u);
    }
    image.clear();
    EXPECT_EQ(image.width(), 0);
    EXPECT_EQ(image.height(), 0);
}

TEST(image_canvas, reads_outside_give_zero_and_writes_outside_are_skipped) {
    png24_image image;
    image.resize(4, 3);
    image.fill_rect(-2, -1, 4, 3, rgba(5, 6, 7, 255));  // partly outside: (0,0)-(1,1)
    for (int y = -1; y <= 3; ++y)
        for (int x = -1; x <= 4; ++x) {
            bool inside = x >= 0 && x <= 1 && y >= 0 && y <= 1;
            EXPECT_EQ(image.get_pixel(x, y), inside ? rgba(5, 6, 7, 255) : 0u) << x << "," << y;
        }
    image.fill_rect(0, 0, 4, 3, rgba(1, 1, 1, 0));  // alpha 0: nothing
    EXPECT_EQ(image.get_pixel(3, 2), 0u);
    image.fill_rect(INT32_MAX - 1, 0, INT32_MAX, 3, rgba(1, 1, 1, 255));  // far outside, no overflow
    image.fill_rect(2, 2, INT32_MAX, INT32_MAX, rgba(1, 1, 1, 255));
    EXPECT_EQ(image.get_pixel(3, 2), rgba(1, 1, 1, 255));
    EXPECT_EQ(image.get_pixel(1, 2), 0u);
}

TEST(image_canvas, insert_image_enlarges_each_source_pixel_to_a_block) {
    png24_image source;
    source.resize(4, 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            if (x != 3 || y != 1) source.set_pixel(x, y, rgba(uint32_t(10 * x), uint32_t(10 * y), 1, 255));
    // Source pixel (3, 1) stays transparent and leaves its block unchanged.
    png24_image canvas;
    canvas.resize(12, 9);
    canvas.fill_rect(0, 0, 12, 9, rgba(200, 200, 200, 255));
    canvas.insert_image(source, 1, 2, 2, 3);
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 12; ++x) {
            uint32_t expected = rgba(200, 200, 200, 255);
            int j = (x - 1) / 2, i = (y - 2) / 3;
            if (x >= 1 && x < 9 && y >= 2 && y < 8 && !(j == 3 && i == 1)) expected = source.get_pixel(j, i);
            EXPECT_EQ(canvas.get_pixel(x, y), expected) << x << "," << y;
        }
    // A factor of 0 or less draws nothing; huge offsets and factors clip.
    png24_image before = canvas;
    canvas.insert_image(source, 0, 0, 0, 1);
    canvas.insert_image(source, 0, 0, 1, -1);
    canvas.insert_image(source, INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX);
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 12; ++x) EXPECT_EQ(canvas.get_pixel(x, y), before.get_pixel(x, y));
    canvas.insert_image(source, -1, -1, INT32_MAX, INT32_MAX);  // pixel (0,0) covers all
    EXPECT_EQ(canvas.get_pixel(11, 8), source.get_pixel(0, 0));
}

TEST(image_canvas, draw_alpha_map_clips_to_the_map_and_mixes_partial_coverage) {
    alpha_map map;
    map.resize(3, 2);
    map.set(0, 0, 255);
    map.set(1, 0, 128);
    map.set(2, 0, 0);
    map.set(0, 1, 255);
    map.set(2, 1, 255);
    alpha_map copy = map;
    EXPECT_EQ(copy.get(1, 0), 128);
    EXPECT_EQ(copy.get(3, 0), 0);  // outside

    png24_image canvas;
    canvas.resize(8, 4);
    canvas.fill_rect(0, 0, 8, 4, rgba(255, 255, 255, 255));
    const uint32_t ink = rgba(0, 0, 255, 255);
    // The source rectangle starts at column 1 and reaches past the map's
    // right edge: columns 1 and 2 are drawn at x and x + 1.
    canvas.draw_alpha_map(map, 4, 1, false, false, ink, 1, 0, 5, 2);
    // Coverage 128: (0 * 128 + 127 * 255) / 255 = 127 for red and green,
    // 255 for blue and alpha; then blended as opaque.
    EXPECT_EQ(canvas.get_pixel(4, 1), rgba(127, 127, 255, 255));
    EXPECT_EQ(canvas.get_pixel(5, 1), rgba(255, 255, 255, 255));  // coverage 0
    EXPECT_EQ(canvas.get_pixel(4, 2), rgba(255, 255, 255, 255));  // map (1,1) is 0
    EXPECT_EQ(canvas.get_pixel(5, 2), ink);
    EXPECT_EQ(canvas.get_pixel(6, 1), rgba(255, 255, 255, 255));  // past the map
    EXPECT_EQ(canvas.get_pixel(3, 1), rgba(255, 255, 255, 255));

    // Flipped both ways: map (2,1) lands on (0,0) of the rectangle.
    png24_image flipped;
    flipped.resize(3, 2);
    flipped.draw_alpha_map(map, 0, 0, true, true, ink, 0, 0, 3, 2);
    EXPECT_EQ(flipped.get_pixel(0, 0), ink);  // map (2,1)
    EXPECT_EQ(flipped.get_pixel(1, 0), 0u);   // map (1,1)
    EXPECT_EQ(flipped.get_pixel(2, 1), ink);  // map (0,0)
    EXPECT_EQ(flipped.get_pixel(0, 1), 0u);   // map (2,0)
    // Over transparent black the mixed colour keeps half the alpha.
    EXPECT_EQ(flipped.get_pixel(1, 1), rgba(0, 0, 128, 128));

    map.clear();
    EXPECT_EQ(map.width(), 0);
    EXPECT_EQ(map.get(0, 0), 0);
}

TEST(image_canvas, grey_image_stores_without_blending) {
    grey_image image;
    image.resize(3, 2);
    EXPECT_EQ(image.grey().length(), 6);
    image.set_pixel(1, 1, 200, 100);
    image.set_pixel(1, 1, 0x1FF, 7);  // the second write wins, low byte only
    image.set_pixel(3, 0, 1, 1);      // outside
    image.set_pixel(-1, 0, 1, 1);
    image.set_pixel(0, 2, 1, 1);
    EXPECT_EQ(image.grey().at(4), 255);
    EXPECT_EQ(image.alpha().at(4), 7);
    for (int i : {0, 1, 2, 3, 5}) EXPECT_EQ(image.grey().at(i) + image.alpha().at(i), 0) << i;
}

}  // namespace
