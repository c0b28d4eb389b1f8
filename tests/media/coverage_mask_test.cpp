// The coverage mask and its shape fillers, checked sample by sample: spans
// and their clipping, discs, triangles and thick segments by their exact
// edge rules, and ring sectors against the geometry they approximate (every
// sample more than two samples away from an edge must agree with the true
// ring and angles).  Compositing: coverage scales alpha, the gradient's
// dither is drawn once per pixel, and the upside-down placement.
#include "media/image/coverage_mask.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <tuple>

#include "media/image/mask_compositing.h"
#include "media/image/png24_image.h"

namespace {

// The set samples of one row as text, '#' set and '.' clear.
std::string row_text(const coverage_mask& m, int y) {
    std::string s;
    for (int x = 0; x < m.width(); ++x) s += m.sample(x, y) ? '#' : '.';
    return s;
}

int set_count(const coverage_mask& m) {
    int n = 0;
    for (int y = 0; y < m.height(); ++y)
        for (int x = 0; x < m.width(); ++x) n += m.sample(x, y);
    return n;
}

struct span_case {
    const char* what;
    int x, y, len;
    const char* row0;  // the expected first row of a 40-sample mask
};

TEST(coverage_mask, set_span_clips_to_the_row) {
    const span_case cases[] = {
        {"inside one word", 3, 0, 4, "...####................................."},
        {"across words", 30, 0, 5, "..............................#####....."},
        {"negative x shortens", -3, 0, 5, "##......................................"},
        {"zero length", 5, 0, 0, "........................................"},
        {"negative length", 5, 0, -2, "........................................"},
        {"past the right edge", 37, 0, 10, ".....................................###"},
        {"from the right edge", 40, 0, 3, "........................................"},
        {"whole words and more", -1, 0, 100, "########################################"},
        {"row outside", 0, 3, 5, "........................................"},
        {"row above", 0, -1, 5, "........................................"},
    };
    for (const span_case& c : cases) {
        coverage_mask m(40, 3);
        m.set_span(c.x, c.y, c.len);
        EXPECT_EQ(row_text(m, 0), c.row0) << c.what;
        EXPECT_EQ(set_count(m), int(std::count(c.row0, c.row0 + 40, '#'))) << c.what;
    }
    coverage_mask m(40, 3);
    m.set_sample(33, 1);
    EXPECT_TRUE(m.sample(33, 1));
    EXPECT_EQ(set_count(m), 1);
    coverage_mask none(0, 16);
    none.set_span(0, 0, 10);
    none.fill_disc(5, 5, 5);
    EXPECT_EQ(none.coverage(0, 0), 0);
}

TEST(coverage_mask, coverage_counts_the_samples_of_a_pixel) {
    coverage_mask m(48, 32);
    m.fill_rect(16, 0, 16, 16);  // pixel (1, 0) full
    m.fill_rect(32, 16, 3, 5);   // 15 samples of pixel (2, 1)
    m.set_sample(0, 31);         // one sample of pixel (0, 1)
    EXPECT_EQ(m.coverage(1, 0), 256);
    EXPECT_EQ(m.coverage(0, 0), 0);
    EXPECT_EQ(m.coverage(2, 0), 0);
    EXPECT_EQ(m.coverage(2, 1), 15);
    EXPECT_EQ(m.coverage(0, 1), 1);
    EXPECT_EQ(m.coverage(3, 0), 0);  // outside
    EXPECT_EQ(m.coverage(0, 2), 0);
    EXPECT_EQ(m.coverage(-1, 0), 0);
}

TEST(coverage_mask, discs_have_their_exact_rows) {
    coverage_mask dot(32, 32);
    dot.fill_disc(10, 12, 0);
    EXPECT_EQ(set_count(dot), 1);
    EXPECT_TRUE(dot.sample(10, 12));

    coverage_mask disc(64, 64);
    disc.fill_disc(20, 30, 16);
    const std::string middle = row_text(disc, 30);
    EXPECT_EQ(middle.find('#'), 4u);
    EXPECT_EQ(std::count(middle.begin(), middle.end(), '#'), 33);
    // Every row is the integer disc: dx^2 + dy^2 <= 256.
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            EXPECT_EQ(disc.sample(x, y), (x - 20) * (x - 20) + (y - 30) * (y - 30) <= 256) << x << "," << y;
    // Clipped at the mask's edges.
    coverage_mask corner(16, 16);
    corner.fill_disc(0, 0, 30);
    EXPECT_EQ(set_count(corner), 256);
}

TEST(coverage_mask, thick_segments_and_triangles_follow_their_edge_rules) {
    coverage_mask vertical(32, 48);
    vertical.fill_thick_segment(10, 0, 10, 32, 8);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 32; ++x) EXPECT_EQ(vertical.sample(x, y), y < 32 && x >= 6 && x <= 13) << x << "," << y;

    coverage_mask horizontal(48, 32);
    horizontal.fill_thick_segment(30, 10, 2, 10, 5);  // end points in any order
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 48; ++x)
            EXPECT_EQ(horizontal.sample(x, y), y >= 8 && y <= 12 && x >= 2 && x < 30) << x << "," << y;

    coverage_mask point(32, 32);
    point.fill_thick_segment(7, 7, 7, 7, 8);
    EXPECT_EQ(set_count(point), 0);

    // A slanted segment covers what lies well inside its rectangle and
    // nothing well outside it.
    coverage_mask slanted(128, 128);
    slanted.fill_thick_segment(100, 10, 10, 90, 12);
    const double ax = 10, ay = 90, bx = 100, by = 10, len = std::hypot(bx - ax, by - ay);
    int inside = 0;
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; ++x) {
            double along = ((x - ax) * (bx - ax) + (y - ay) * (by - ay)) / len;
            double across = std::abs((x - ax) * (by - ay) - (y - ay) * (bx - ax)) / len;
            bool well_in = along > 2 && along < len - 2 && across < 6 - 2;
            bool well_out = along < -2 || along > len + 2 || across > 6 + 2;
            if (well_in) {
                EXPECT_TRUE(slanted.sample(x, y)) << x << "," << y;
            }
            if (well_out) {
                EXPECT_FALSE(slanted.sample(x, y)) << x << "," << y;
            }
            inside += well_in;
        }
    EXPECT_GT(inside, 500);

    // A triangle with a horizontal edge fills that row from the smaller x
    // to the larger one, the larger excluded; every other row is one run
    // between the two slanted edges.
    coverage_mask triangle(40, 16);
    triangle.fill_triangle(20, 2, 36, 10, 4, 10);
    EXPECT_EQ(row_text(triangle, 10), "...." + std::string(32, '#') + "....");
    EXPECT_EQ(row_text(triangle, 11), std::string(40, '.'));
    EXPECT_EQ(row_text(triangle, 1), std::string(40, '.'));
    for (int y = 3; y < 10; ++y) {
        std::string row = row_text(triangle, y);
        size_t left = row.find('#'), right = row.rfind('#');
        ASSERT_NE(left, std::string::npos) << y;
        EXPECT_EQ(row.find('.', left), right + 1) << y;  // one run
        EXPECT_NEAR(double(left), 20 - 2 * (y - 2), 1) << y;
        EXPECT_NEAR(double(right + 1), 20 + 2 * (y - 2), 1) << y;
    }
}

// True geometry of a ring sector at a sample: +1 clearly inside, -1 clearly
// outside, 0 within two samples of an edge.
int sector_truth(int x, int y, int cx, int cy, int r_in, int r_out, int a0, int a1) {
    double u = x - cx, v = cy - y, rho = std::hypot(u, v);
    const double margin = 2;
    if (rho < r_in - margin || rho > r_out + margin) return -1;
    bool radial_edge = std::abs(rho - r_in) <= margin || std::abs(rho - r_out) <= margin;
    double angle = std::atan2(u, v) / (2 * M_PI) * 1024;  // 0 up, clockwise
    if (angle < 0) angle += 1024;
    auto ray_distance = [&](int a) {
        double t = a / 1024.0 * 2 * M_PI;
        double ru = std::sin(t), rv = std::cos(t);
        double along = u * ru + v * rv;
        return along < 0 ? rho : std::abs(u * rv - v * ru);
    };
    bool angular_edge = a1 - a0 < 1024 && (ray_distance(a0) <= margin || ray_distance(a1) <= margin);
    bool in_angle = (angle >= a0 && angle <= a1) || (a1 == 1024 && angle < 1e-9);
    if (radial_edge || angular_edge) return 0;
    if (rho < r_in || rho > r_out) return -1;
    return in_angle ? 1 : -1;
}

TEST(coverage_mask, ring_sectors_match_the_ring_and_its_angles) {
    struct sector {
        int r_in, r_out, a0, a1;
    };
    const sector cases[] = {
        {40, 100, 0, 1024},  {40, 100, 0, 256},    {40, 100, 256, 512},  {40, 100, 512, 768}, {40, 100, 768, 1024},
        {40, 100, 100, 700}, {40, 100, 600, 1000}, {40, 100, 300, 900},  {0, 100, 0, 600},    {0, 100, 900, 1024},
        {0, 100, 10, 20},    {40, 100, 200, 330},  {60, 100, -50, 2000}, {0, 100, 0, 1024},   {40, 100, 700, 720},
    };
    const int cx = 110, cy = 110;
    for (const sector& s : cases) {
        coverage_mask m(220, 220);
        m.fill_ring_sector(cx, cy, s.r_in, s.r_out, s.a0, s.a1);
        int a0 = std::max(s.a0, 0), a1 = std::min(s.a1, 1024);
        int wrong = 0, checked = 0;
        for (int y = 0; y < 220; ++y)
            for (int x = 0; x < 220; ++x) {
                int truth = sector_truth(x, y, cx, cy, s.r_in, s.r_out, a0, a1);
                if (truth == 0) continue;
                ++checked;
                if (m.sample(x, y) != (truth > 0)) ++wrong;
            }
        EXPECT_EQ(wrong, 0) << s.r_in << " " << s.r_out << " " << s.a0 << "-" << s.a1;
        EXPECT_GT(checked, 20000);
    }
    // The upper right quarter of a full ring, exactly: nothing left of the
    // centre column or below the centre row.
    coverage_mask quarter(220, 220);
    quarter.fill_ring_sector(cx, cy, 40, 100, 0, 256);
    for (int y = 0; y < 220; ++y)
        for (int x = 0; x < 220; ++x)
            if (x < cx || y > cy) {
                EXPECT_FALSE(quarter.sample(x, y)) << x << "," << y;
            }
    // Empty and reversed angle ranges, and an outer radius below the inner.
    for (auto [a0, a1, r_in] : {std::tuple{300, 300, 40}, std::tuple{500, 200, 40}, std::tuple{0, 1024, 120}}) {
        coverage_mask none(220, 220);
        none.fill_ring_sector(cx, cy, r_in, 100, a0, a1);
        EXPECT_EQ(set_count(none), 0) << a0 << "-" << a1;
    }
}

TEST(coverage_mask, integer_helpers) {
    EXPECT_EQ(isqrt(0), 0u);
    EXPECT_EQ(isqrt(1), 0u);  // the iteration starts at a / 2
    for (uint64_t a :
         {2ull, 3ull, 4ull, 15ull, 16ull, 17ull, 1000000ull, 0xFFFFFFFFull, 4ull * 0x7FFFFFFFull * 0x7FFFFFFFull})
        EXPECT_EQ(isqrt(a), uint64_t(std::sqrt(static_cast<long double>(a)))) << a;
    EXPECT_EQ(sine_1024(0), 0);
    EXPECT_EQ(sine_1024(1), 201);
    EXPECT_EQ(sine_1024(2), 402);
    EXPECT_EQ(sine_1024(255), 32767);
    EXPECT_EQ(sine_1024(256), 32768);
    EXPECT_EQ(sine_1024(512), 0);
    EXPECT_EQ(sine_1024(768), -32768);
    EXPECT_EQ(sine_1024(1023), -201);
    EXPECT_EQ(cosine_1024(0), 32768);
    EXPECT_EQ(cosine_1024(512), -32768);
    EXPECT_EQ(unscale_32768(16384), 1);
    EXPECT_EQ(unscale_32768(16383), 0);
    EXPECT_EQ(unscale_32768(-16384), -1);
    EXPECT_EQ(unscale_32768(-16383), 0);
}

int dither_index(double value) {
    return int(std::find(std::begin(dither_table), std::end(dither_table), value) - std::begin(dither_table));
}

TEST(coverage_mask, draw_mask_scales_alpha_and_draws_a_dither_value_per_pixel_of_a_gradient) {
    coverage_mask m(48, 32);    // 3 x 2 pixels
    m.fill_rect(0, 0, 16, 16);  // pixel (0,0) full
    m.fill_rect(16, 0, 16, 8);  // pixel (1,0) half
    const uint32_t red = pack_colour(255, 0, 0, 200);

    png24_image plain;
    plain.resize(3, 2);
    int before = dither_index(next_dither());
    plain.draw_mask(m, 0, 0, 3, 2, red, red, true);
    EXPECT_EQ(dither_index(next_dither()), (before + 1) % 62);  // none used by the draw
    EXPECT_EQ(plain.get_pixel(0, 0), red);
    EXPECT_EQ(plain.get_pixel(1, 0), pack_colour(255, 0, 0, (200 * 128 + 128) / 256));
    EXPECT_EQ(plain.get_pixel(2, 0), 0u);
    EXPECT_EQ(plain.get_pixel(0, 1), 0u);

    // Downward cleared: mask row 0 lands on the canvas's last row.
    png24_image up;
    up.resize(3, 4);
    up.draw_mask(m, 0, 0, 3, 2, red, red, false);
    EXPECT_EQ(up.get_pixel(0, 3), red);
    EXPECT_EQ(up.get_pixel(0, 0), 0u);
    up.draw_mask(m, 1, -1, 3, 2, red, red, false);  // y shifts it up: row 2
    EXPECT_EQ(up.get_pixel(1, 2), red);

    // Two colours: one dither value for each of the 3 x 2 pixels, covered
    // or not; row 0 has the second colour, plus its dither.
    png24_image gradient;
    gradient.resize(3, 2);
    const uint32_t c = pack_colour(0, 0, 0, 255), d = pack_colour(100, 100, 100, 255);
    before = dither_index(next_dither());
    gradient.draw_mask(m, 0, 0, 3, 2, c, d, true);
    int after = dither_index(next_dither());
    EXPECT_EQ(after, (before + 7) % 62);
    double delta = dither_table[(before + 1) % 62];
    uint32_t grey0 = uint32_t(100 + delta), alpha0 = uint32_t(std::min(255.0, 255 + delta));
    EXPECT_EQ(gradient.get_pixel(0, 0), pack_colour(grey0, grey0, grey0, alpha0));
}

}  // namespace
