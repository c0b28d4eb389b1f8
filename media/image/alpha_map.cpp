// Sizing of the coverage image.
#include "media/image/alpha_map.h"

// Sizes and empties the coverage rows. Old rows go first, so a side of 0 or less leaves none.
void alpha_map::resize(int32_t width, int32_t height) {
    rows_.clear();
    width_ = width;
    height_ = height;
    if (width > 0 && height > 0) rows_.assign(size_t(height), std::vector<uint8_t>(size_t(width), 0));
}

void alpha_map::clear() {
    rows_.clear();
    rows_.shrink_to_fit();
    width_ = 0;
    height_ = 0;
}
