// A paletted BMP canvas (4 or 8 bits per pixel) and its writer.  Row 0 is
// the bottom row of the picture, as BMP stores it.  A 4-bit canvas is
// written as a paletted BMP; an 8-bit one as a 32-bit BGRA file whose
// pixels are the palette entries' colours.
#pragma once

#include <cstdint>

#include "core/str.h"

class bmp_image {
public:
    bmp_image() = default;

    // The size and depth; the palette (4 << bits bytes) and every pixel
    // become 0.  Depths other than 4 and 8 give a canvas whose writes are
    // ignored and that writes as nothing.
    void init(int32_t width, int32_t height, int32_t bits);
    // Entry index becomes (blue, green, red, 255); nothing past the palette.
    void set_palette(int32_t index, uint8_t blue, uint8_t green, uint8_t red);
    // Stores the palette index of pixel (x, y); nothing outside.
    void set_pixel(int32_t x, int32_t y, int32_t index);
    // 4 bits only: count pixels of column x from row y upwards, stopping at
    // the top row; nothing when (x, y) lies outside.
    void draw_vline(int32_t x, int32_t y, int32_t index, int32_t count);

    int32_t width() const { return width_; }
    int32_t height() const { return height_; }
    int32_t bits() const { return bits_; }
    int32_t stride() const { return stride_; }
    const str& pixels() const { return pixels_; }
    const str& palette() const { return palette_; }

private:
    int32_t width_ = 0;
    int32_t height_ = 0;
    int32_t bits_ = 0;
    int32_t stride_ = 0;  // bytes per row, a multiple of 4
    str pixels_;
    str palette_;
};

// The BMP file of the canvas; empty for a depth other than 4 and 8.
str bmp_encode(const bmp_image& image);
