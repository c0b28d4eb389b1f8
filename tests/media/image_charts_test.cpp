// The donut and line-graph charts: where each segment lies on the clock,
// the space between segments, the canvas size a donut sets, and where a
// graph's points, area and line fall on the canvas.
#include <gtest/gtest.h>

#include "media/image/coverage_mask.h"
#include "media/image/png24_image.h"

namespace {

const uint32_t red = pack_colour(255, 0, 0, 255);
const uint32_t green = pack_colour(0, 255, 0, 255);
const uint32_t blue = pack_colour(0, 0, 255, 255);

bool same_pixels(const png24_image& a, const png24_image& b) {
    if (a.width() != b.width() || a.height() != b.height()) return false;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.get_pixel(x, y) != b.get_pixel(x, y)) return false;
    return true;
}

TEST(image_charts, donut_segments_go_clockwise_from_twelve) {
    png24_image image;
    image.draw_donut(20, 40, {{256, red}, {256, green}, {512, blue}}, 0);
    ASSERT_EQ(image.width(), 80);
    ASSERT_EQ(image.height(), 80);
    EXPECT_EQ(image.get_pixel(61, 18), red);    // 1:30
    EXPECT_EQ(image.get_pixel(61, 61), green);  // 4:30
    EXPECT_EQ(image.get_pixel(10, 40), blue);   // 9 o'clock
    EXPECT_EQ(image.get_pixel(18, 18), blue);   // 10:30
    for (auto [x, y] : {std::pair{40, 40}, std::pair{30, 45}, std::pair{0, 0}, std::pair{79, 79}, std::pair{79, 0}})
        EXPECT_EQ(image.get_pixel(x, y), 0u) << x << "," << y;

    png24_image pie;
    pie.draw_donut(0, 10, {{1024, green}}, 0);
    EXPECT_EQ(pie.get_pixel(10, 10), green);  // no hole
    EXPECT_EQ(pie.get_pixel(9, 9), green);
    EXPECT_EQ(pie.get_pixel(0, 0), 0u);
}

TEST(image_charts, a_segment_within_the_space_leaves_no_mark_but_takes_its_angle) {
    png24_image a, b;
    a.draw_donut(10, 30, {{4, red}, {508, green}}, 4);
    b.draw_donut(10, 30, {{4, blue}, {508, green}}, 4);
    EXPECT_TRUE(same_pixels(a, b));
    // The green segment runs from 4 + 2 to 512 - 2.
    png24_image c;
    c.resize(60, 60);
    coverage_mask mask(32 * 30, 32 * 30);
    mask.fill_ring_sector(16 * 30, 16 * 30, 16 * 10, 16 * 30, 6, 510);
    c.draw_mask(mask, 0, 0, 60, 60, green, green, true);
    EXPECT_TRUE(same_pixels(a, c));
}

TEST(image_charts, a_donut_clears_a_canvas_of_another_size_only) {
    png24_image image;
    image.resize(20, 20);
    image.set_pixel(0, 0, red);
    image.draw_donut(5, 10, {{256, green}}, 0);
    EXPECT_EQ(image.get_pixel(0, 0), red);  // same size: drawn over
    image.resize(30, 30);
    image.set_pixel(0, 0, red);
    image.draw_donut(5, 10, {{256, green}}, 0);
    EXPECT_EQ(image.width(), 20);
    EXPECT_EQ(image.get_pixel(0, 0), 0u);
}

// The rows of column x that carry any alpha, counted from the bottom.
int filled_height(const png24_image& image, int x) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y) n += colour_alpha(image.get_pixel(x, y)) != 0;
    return n;
}

TEST(image_charts, graph_points_are_spread_over_the_width) {
    png24_image image;
    image.resize(110, 30);
    // Values 0, 10, 0 over 100 pixels: points at x = 0, 50 and 100; the
    // area is a triangle rising to 10 pixels at x = 50, with no block below
    // it.
    image.draw_graph(0, 0, 100, 20, {0, 10, 0}, red, 0, blue, blue);
    EXPECT_NEAR(filled_height(image, 50), 10, 1);  // the apex sample may reach one row up
    EXPECT_NEAR(filled_height(image, 25), 5, 1);
    EXPECT_NEAR(filled_height(image, 75), 5, 1);
    EXPECT_LE(filled_height(image, 1), 1);
    EXPECT_EQ(filled_height(image, 101), 0);
    EXPECT_EQ(image.get_pixel(50, 29), blue);  // the bottom row, fully covered
    EXPECT_EQ(image.get_pixel(50, 18), 0u);    // above the peak
    // The line colour is not used with line width 0.
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 110; ++x) EXPECT_NE(colour_red(image.get_pixel(x, y)), 255) << x << "," << y;
}

TEST(image_charts, a_graph_line_is_as_long_as_the_width_plus_the_line) {
    png24_image image;
    image.resize(50, 20);
    image.draw_graph(0, 0, 40, 10, {5, 5}, green, 4, 0, 0);  // no area
    // The base line lies 2 pixels above the bottom row, the line's middle
    // 5 pixels higher (the edge between rows 12 and 13), and the line is 4
    // pixels thick: rows 11 to 14.
    for (int x = 4; x < 40; ++x)
        for (int y = 0; y < 20; ++y) EXPECT_EQ(image.get_pixel(x, y), y >= 11 && y <= 14 ? green : 0u) << x << "," << y;
    EXPECT_NE(colour_alpha(image.get_pixel(0, 13)), 0);  // the round joints
    EXPECT_NE(colour_alpha(image.get_pixel(43, 13)), 0);
    EXPECT_EQ(image.get_pixel(44, 13), 0u);

    png24_image one;
    one.resize(10, 10);
    one.draw_graph(0, 0, 10, 10, {5}, green, 2, blue, blue);
    png24_image empty;
    empty.resize(10, 10);
    EXPECT_TRUE(same_pixels(one, empty));
}

TEST(image_charts, graph_area_gradient_runs_from_the_bottom_colour_up) {
    png24_image image;
    image.resize(20, 40);
    const uint32_t top = pack_colour(0, 0, 0, 255), bottom = pack_colour(200, 200, 200, 255);
    image.draw_graph(0, 0, 20, 40, {40, 40}, 0, 0, top, bottom);
    // Mask row i gets c * i / n + d * (1 - i / n) and lands on canvas row
    // 39 - i: the bottom row is the bottom colour, the top row near black.
    EXPECT_NEAR(colour_red(image.get_pixel(10, 39)), 200, 1);
    EXPECT_NEAR(colour_red(image.get_pixel(10, 19)), 100, 1);
    EXPECT_NEAR(colour_red(image.get_pixel(10, 0)), 5, 1);
}

}  // namespace
