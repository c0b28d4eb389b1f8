// The grey-plus-alpha picture's two planes.
#include "media/image/grey_image.h"

void grey_image::resize(int32_t width, int32_t height) {
    width_ = width;
    height_ = height;
    // A size beyond what one text holds keeps empty planes, and every
    // write is then ignored.
    int64_t n = width > 0 && height > 0 ? int64_t(width) * height : 0;
    if (n > INT32_MAX) n = 0;
    grey_ = str(static_cast<unsigned char>(0), int(n));
    alpha_ = str(static_cast<unsigned char>(0), int(n));
}

void grey_image::set_pixel(int32_t x, int32_t y, int32_t grey, int32_t alpha) {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
    int64_t i = int64_t(y) * width_ + x;
    if (i >= grey_.length()) return;
    grey_.set_at(int(i), static_cast<uint8_t>(grey));
    alpha_.set_at(int(i), static_cast<uint8_t>(alpha));
}
