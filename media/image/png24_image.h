// The true-colour canvas with alpha on which scripts and the statistics
// pictures draw: pixels written with alpha blending, rectangles, scaled
// copies of other canvases, glyphs of an `alpha_map`, anti-aliased shapes of
// a `coverage_mask`, and the two charts (donut and line graph).
//
// A pixel, and every colour handed to the drawing operations, is a 32-bit
// value: red in bits 24-31, green 16-23, blue 8-15, alpha 0-7 (255 opaque,
// 0 transparent), not premultiplied.  0 is the background of a new or
// resized canvas.  Coordinates are whole pixels, x to the right and y
// downwards from the top left; every operation clips, a pixel outside the
// canvas reads as 0.
//
// Scale: a canvas is as large as its caller makes it (a script's canvas,
// a 24-hour statistics picture); the callers bound the sizes they accept.
// No lock: its users run on the control half under `ctrl_run_mutex`.
#pragma once

#include <cstdint>
#include <vector>

class alpha_map;
class coverage_mask;

inline uint8_t colour_red(uint32_t c) { return static_cast<uint8_t>(c >> 24); }
inline uint8_t colour_green(uint32_t c) { return static_cast<uint8_t>(c >> 16); }
inline uint8_t colour_blue(uint32_t c) { return static_cast<uint8_t>(c >> 8); }
inline uint8_t colour_alpha(uint32_t c) { return static_cast<uint8_t>(c); }
inline uint32_t pack_colour(uint32_t red, uint32_t green, uint32_t blue, uint32_t alpha) {
    return (red & 255) << 24 | (green & 255) << 16 | (blue & 255) << 8 | (alpha & 255);
}

// One segment of a donut: its size in 1/1024 of a full turn and its colour.
struct donut_segment {
    int32_t value = 0;
    uint32_t colour = 0;
};

class png24_image {
public:
    png24_image() = default;

    // Nothing when the size is the current one (the pixels stay); otherwise
    // the size fields take the values given and, when both are positive,
    // every pixel becomes 0.  A side of 0 or less leaves no rows: writes are
    // ignored and reads give 0, while width() and height() report the values.
    void resize(int32_t width, int32_t height);
    // Releases the rows; the size becomes 0 x 0.
    void clear();

    uint32_t get_pixel(int32_t x, int32_t y) const;
    // Writes one pixel, blended over the old one by the colour's alpha.
    void set_pixel(int32_t x, int32_t y, uint32_t colour);
    // set_pixel for every pixel of the rectangle, row by row from the top.
    void fill_rect(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t colour);
    // Draws the source with each pixel enlarged to a block fx wide and fy
    // tall, the block of source pixel (j, i) at (x + j * fx, y + i * fy);
    // nothing for a factor of 0 or less.
    void insert_image(const png24_image& source, int32_t x, int32_t y, int32_t fx, int32_t fy);
    // Draws the map's rectangle (sx, sy, w, h) in one colour so that map
    // pixel (sx, sy) lands on (x, y); each covered pixel takes the colour
    // mixed by its coverage with the pixel below, then blended by set_pixel.
    void draw_alpha_map(const alpha_map& map, int32_t x, int32_t y, bool flip_x, bool flip_y, uint32_t colour,
                        int32_t sx, int32_t sy, int32_t w, int32_t h);
    // Composites the mask's pixels (0, 0)-(w, h) with colour c (or the
    // vertical gradient from d at row 0 towards c when they differ), each
    // pixel's alpha scaled by its coverage; mask row i goes to canvas row
    // y + i when downward, else y + (height() - 1) - i (coverage_mask.cpp).
    void draw_mask(const coverage_mask& mask, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t c, uint32_t d,
                   bool downward);
    // The canvas becomes 2 * outer pixels square (resize) and gets a ring
    // of the segments, clockwise from 12 o'clock, each shortened by space
    // (in 1/1024 turn) split between its two ends (charts.cpp).
    void draw_donut(int32_t inner, int32_t outer, const std::vector<donut_segment>& segments, int32_t space);
    // A line graph of the values (pixels above the base line) spread over
    // w pixels from column x, standing on the canvas's bottom row when y is
    // 0: the area below the line in a gradient from fill_bottom (bottom) to
    // fill_top, then the line, line_width pixels thick (charts.cpp).
    void draw_graph(int32_t x, int32_t y, int32_t w, int32_t h, const std::vector<int32_t>& values,
                    uint32_t line_colour, int32_t line_width, uint32_t fill_top, uint32_t fill_bottom);

    int32_t width() const { return width_; }
    int32_t height() const { return height_; }

private:
    bool inside(int64_t x, int64_t y) const { return x >= 0 && y >= 0 && y < int64_t(rows_.size()) && x < width_; }

    int32_t width_ = 0;
    int32_t height_ = 0;
    std::vector<std::vector<uint32_t>> rows_;  // empty when a side is 0 or less
};
