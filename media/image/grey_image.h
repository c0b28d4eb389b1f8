// A grey-plus-alpha picture filled pixel by pixel without blending (a later
// write replaces an earlier one) and written as PNG by `png_encode_grey`:
// the pictures of the last 24 hours' voice quality in the call statistics.
#pragma once

#include <cstdint>

#include "core/str.h"

class grey_image {
public:
    grey_image() = default;

    // Every pixel becomes black and fully transparent.
    void resize(int32_t width, int32_t height);
    // Stores the low bytes of grey and alpha at (x, y); nothing outside.
    void set_pixel(int32_t x, int32_t y, int32_t grey, int32_t alpha);

    int32_t width() const { return width_; }
    int32_t height() const { return height_; }
    // Row after row, index y * width + x.
    const str& grey() const { return grey_; }
    const str& alpha() const { return alpha_; }

private:
    int32_t width_ = 0;
    int32_t height_ = 0;
    str grey_;
    str alpha_;
};
