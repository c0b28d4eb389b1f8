// An 8-bit coverage image: 0 (none) to 255 (full) per pixel.  The glyph
// strip of a script font is one (read from a palette PNG by
// `png_decode_font`), drawn in a colour by `png24_image::draw_alpha_map`.
// Copying a map copies its rows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class alpha_map {
public:
    alpha_map() = default;

    // The map becomes width x height with every coverage 0; no rows when a
    // side is 0 or less.
    void resize(int32_t width, int32_t height);
    // Releases the rows; the size becomes 0 x 0.
    void clear();

    // The coverage at (x, y); 0 outside the map.
    uint8_t get(int32_t x, int32_t y) const {
        return x >= 0 && y >= 0 && y < int32_t(rows_.size()) && x < width_ ? rows_[size_t(y)][size_t(x)] : 0;
    }
    // Stores the coverage at (x, y); nothing outside the map.
    void set(int32_t x, int32_t y, uint8_t value) {
        if (x >= 0 && y >= 0 && y < int32_t(rows_.size()) && x < width_) rows_[size_t(y)][size_t(x)] = value;
    }

    int32_t width() const { return width_; }
    int32_t height() const { return height_; }

private:
    int32_t width_ = 0;
    int32_t height_ = 0;
    std::vector<std::vector<uint8_t>> rows_;
};
