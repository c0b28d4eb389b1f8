// The two charts of the script canvases: a donut (a ring of coloured
// segments, a pie with inner radius 0) and a line graph over a filled area.
// Each shape is rasterised into a coverage mask and composited, so its edges
// are anti-aliased with 256 samples per pixel.  Each donut segment costs one
// mask of the whole canvas and one pass over its pixels.
#include <algorithm>
#include <cstdint>

#include "media/image/coverage_mask.h"
#include "media/image/png24_image.h"

namespace {

struct graph_point {
    int32_t x, y;  // samples
};

// A run of equal heights keeps only its first and last points.
void add_graph_point(std::vector<graph_point>& points, graph_point p) {
    size_t n = points.size();
    if (n >= 2 && points[n - 1].y == p.y && points[n - 2].y == p.y)
        points[n - 1].x = p.x;
    else
        points.push_back(p);
}

// Values beyond this many pixels above or below the base line leave every
// mask a canvas can have; clamping them keeps the sample arithmetic in range
// and changes no drawn sample.
constexpr int32_t graph_value_limit = 1 << 20;

}  // namespace

void png24_image::draw_donut(int32_t inner, int32_t outer, const std::vector<donut_segment>& segments, int32_t space) {
    // A radius whose mask sides do not fit 32 bits draws nothing (the
    // script functions accept canvases up to 1023 pixels).
    if (outer > INT32_MAX / 32) return;
    resize(2 * outer, 2 * outer);
    const int32_t r = outer;
    const int32_t r_in = int32_t(std::clamp<int64_t>(int64_t(inner) * 16, INT32_MIN, INT32_MAX));
    auto angle = [](int64_t a) { return int32_t(std::clamp<int64_t>(a, -1, 1025)); };
    int64_t total = 0;
    for (const donut_segment& segment : segments) {
        int64_t start = total + space / 2;
        total += segment.value;
        int64_t end = total - space / 2;
        // A segment no larger than the space leaves no mark (the sector
        // filler draws nothing for start >= end) but still moves the total.
        coverage_mask mask(32 * r, 32 * r);
        mask.fill_ring_sector(16 * r, 16 * r, r_in, 16 * r, angle(start), angle(end));
        draw_mask(mask, 0, 0, 2 * r, 2 * r, segment.colour, segment.colour, true);
    }
}

void png24_image::draw_graph(int32_t x, int32_t y, int32_t w, int32_t h, const std::vector<int32_t>& values,
                             uint32_t line_colour, int32_t line_width, uint32_t fill_top, uint32_t fill_bottom) {
    const size_t n = values.size();
    if (n < 2) return;
    // Masks whose sides do not fit 32 bits are not drawn.
    const int64_t mask_w64 = 16 * (int64_t(w) + line_width), mask_h64 = 16 * (int64_t(h) + line_width);
    if (w < 0 || h < 0 || line_width < 0 || mask_w64 > INT32_MAX || mask_h64 > INT32_MAX) return;
    std::vector<graph_point> points;
    for (size_t i = 0; i < n; ++i) {
        int64_t px = (int64_t(i) * w * 16 + int64_t(n - 1) / 2) / int64_t(n - 1);
        int32_t value = std::clamp(values[i], -graph_value_limit, graph_value_limit);
        add_graph_point(points, {int32_t(px), value * 16});
    }
    const int32_t f = line_width * 16, F = f / 2;
    const int32_t mask_w = 16 * w + f, mask_h = 16 * h + f;

    if (colour_alpha(fill_top) != 0 || colour_alpha(fill_bottom) != 0) {
        coverage_mask area(mask_w, mask_h);
        for (size_t k = 0; k + 1 < points.size(); ++k) {
            const graph_point& a = points[k];
            const graph_point& b = points[k + 1];
            int32_t lo = std::min(a.y, b.y), hi = std::max(a.y, b.y);
            // The block from the base line up to the lower end, then the
            // triangle up to the higher one.
            if (lo > 0) area.fill_rect(F + a.x, F, b.x - a.x, lo + F);
            if (hi != lo) {
                int32_t xt = a.y == hi ? a.x : b.x;
                area.fill_triangle(F + a.x, F + lo, F + xt, F + hi, F + b.x, F + lo);
            }
        }
        draw_mask(area, x, y, w + line_width, h + line_width, fill_top, fill_bottom, false);
    }

    if (line_width > 0 && colour_alpha(line_colour) != 0) {
        coverage_mask line(mask_w, mask_h);
        for (size_t k = 0; k < points.size(); ++k) {
            const graph_point& p = points[k];
            line.fill_disc(F + p.x, F + p.y, F);  // a round joint
            if (k + 1 < points.size())
                line.fill_thick_segment(F + p.x, F + p.y, F + points[k + 1].x, F + points[k + 1].y, f);
        }
        draw_mask(line, x, y, w + line_width, h + line_width, line_colour, line_colour, false);
    }
}
