// The one-bit sample grid behind the anti-aliased charts: 16 x 16 samples
// per pixel, filled by integer shape fillers and composited into a canvas
// with each pixel's alpha scaled by the share of its 256 samples that are
// set (`png24_image::draw_mask`).
//
// Positions and lengths are in samples (sixteenths of a pixel); sample
// (16 * px + k, 16 * py + l), k and l from 0 to 15, belongs to pixel
// (px, py).  Angles are in 1/1024 of a full turn.  Every filler clips to the
// mask; products of coordinates are taken in 64 bits, so any 32-bit
// position is safe.
//
// A mask is the temporary of one drawing call: made with the size of the
// area, filled, composited once and released.  Memory: one bit per sample
// (a 1022-pixel donut's mask is 33 MB).  No lock, no shared state.
#pragma once

#include <cstdint>
#include <vector>

class coverage_mask {
public:
    // Every sample clear; no rows when a side is 0 or less.
    coverage_mask(int32_t width, int32_t height);

    // Sets samples x to x + len - 1 of row y (clipped).
    void set_span(int32_t x, int32_t y, int32_t len);
    void set_sample(int32_t x, int32_t y) { set_span(x, y, 1); }
    bool sample(int32_t x, int32_t y) const;
    // The number of set samples (0 to 256) of pixel (px, py); 0 when the
    // pixel's first sample lies outside the mask.
    int32_t coverage(int32_t px, int32_t py) const;

    // set_span(x, row, w) for the rows y to y + h - 1.
    void fill_rect(int32_t x, int32_t y, int32_t w, int32_t h);
    // Every sample (cx + dx, cy + dy) with dx^2 + dy^2 <= r^2.
    void fill_disc(int32_t cx, int32_t cy, int32_t r);
    // The triangle's rows, each from its left crossing to its right one,
    // the right sample excluded.
    void fill_triangle(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
    // A straight segment w samples wide with square ends.
    void fill_thick_segment(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t w);
    // The part of the ring between radii r_in and r_out (around (cx, cy))
    // between the angles a0 and a1: 0 straight up, growing clockwise as
    // seen on the image.  Angles are clamped to 0 to 1024; nothing when
    // a0 >= a1 or r_out < r_in (ring_sector.cpp).
    void fill_ring_sector(int32_t cx, int32_t cy, int32_t r_in, int32_t r_out, int32_t a0, int32_t a1);

    int32_t width() const { return width_; }
    int32_t height() const { return height_; }

private:
    struct point {
        int64_t x, y;
    };
    // Fills the polygon row by row over [y0, y1], each row between the
    // first two distinct crossings of its edges.
    void fill_polygon(const point* corners, int count, int64_t y0, int64_t y1);

    int32_t width_ = 0;
    int32_t height_ = 0;
    int32_t words_ = 0;  // 32-bit words per row; sample x is bit 31 - x % 32 of word x / 32
    std::vector<uint32_t> bits_;
};

// a / b rounded to the nearest integer, halves away from zero, for either
// sign of a and b (b != 0): where an edge or a ray crosses a row of samples.
inline int64_t divide_rounded(int64_t a, int64_t b) { return (a >= 0) == (b > 0) ? (a + b / 2) / b : (a - b / 2) / b; }

// floor(sqrt(a)) for a >= 2 by Newton's iteration from a / 2; 0 for 0 and 1.
uint64_t isqrt(uint64_t a);
// sin(2 pi a / 1024) * 32768, rounded, from the quarter-wave table.
int32_t sine_1024(int32_t a);
int32_t cosine_1024(int32_t a);
// v / 32768 rounded half away from zero.
int64_t unscale_32768(int64_t v);
