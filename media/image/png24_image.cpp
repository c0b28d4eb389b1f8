// The canvas's pixel operations: blending, rectangles, scaled copies and
// glyph maps.  Loops run over the part of each rectangle that lies on the
// canvas (or the map), which writes exactly the pixels that a loop over the
// whole rectangle would, whatever sizes a caller hands over.
#include "media/image/png24_image.h"

#include <algorithm>

#include "media/image/alpha_map.h"

void png24_image::resize(int32_t width, int32_t height) {
    if (width == width_ && height == height_) return;
    rows_.clear();
    width_ = width;
    height_ = height;
    if (width > 0 && height > 0) rows_.assign(static_cast<size_t>(height), std::vector<uint32_t>(size_t(width), 0));
}

void png24_image::clear() {
    rows_.clear();
    rows_.shrink_to_fit();
    width_ = 0;
    height_ = 0;
}

uint32_t png24_image::get_pixel(int32_t x, int32_t y) const { return inside(x, y) ? rows_[size_t(y)][size_t(x)] : 0; }

void png24_image::set_pixel(int32_t x, int32_t y, uint32_t c) {
    if (!inside(x, y)) return;
    uint32_t& p = rows_[size_t(y)][size_t(x)];
    uint32_t sa = colour_alpha(c);
    if (sa == 255) {
        p = c;
        return;
    }
    if (sa == 0) return;
    if (p == 0) {
        p = c;
        return;
    }
    // Source over destination in straight alpha.  The destination's share
    // is rounded down before it enters the divisor, so a channel can come
    // out above 255 at middling alphas (both 128 and both channels 255 give
    // 256); it is clamped.
    uint32_t da = colour_alpha(p);
    uint32_t oa = sa + da * (255 - sa) / 255;
    auto channel = [&](uint32_t cc, uint32_t pc) {
        uint32_t out = (cc * sa + (255 - sa) * (pc * da / 255)) / oa;
        return out > 255 ? 255u : out;
    };
    p = pack_colour(channel(colour_red(c), colour_red(p)), channel(colour_green(c), colour_green(p)),
                    channel(colour_blue(c), colour_blue(p)), oa);
}

void png24_image::fill_rect(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t colour) {
    if (colour_alpha(colour) == 0) return;
    int64_t x0 = std::max<int64_t>(x, 0), x1 = std::min<int64_t>(int64_t(x) + width, width_);
    int64_t y0 = std::max<int64_t>(y, 0), y1 = std::min<int64_t>(int64_t(y) + height, height_);
    for (int64_t row = y0; row < y1; ++row)
        for (int64_t col = x0; col < x1; ++col) set_pixel(int32_t(col), int32_t(row), colour);
}

void png24_image::insert_image(const png24_image& source, int32_t x, int32_t y, int32_t fx, int32_t fy) {
    if (fx <= 0 || fy <= 0) return;
    for (int32_t i = 0; i < source.height(); ++i) {
        int64_t top = int64_t(y) + int64_t(i) * fy;
        if (top >= height_) break;
        int64_t r0 = std::max<int64_t>(top, 0), r1 = std::min<int64_t>(top + fy, height_);
        for (int32_t j = 0; j < source.width(); ++j) {
            int64_t left = int64_t(x) + int64_t(j) * fx;
            if (left >= width_) break;
            int64_t c0 = std::max<int64_t>(left, 0), c1 = std::min<int64_t>(left + fx, width_);
            uint32_t pixel = source.get_pixel(j, i);
            for (int64_t row = r0; row < r1; ++row)
                for (int64_t col = c0; col < c1; ++col) set_pixel(int32_t(col), int32_t(row), pixel);
        }
    }
}

void png24_image::draw_alpha_map(const alpha_map& map, int32_t x, int32_t y, bool flip_x, bool flip_y, uint32_t colour,
                                 int32_t sx, int32_t sy, int32_t w, int32_t h) {
    int64_t i0 = std::max<int64_t>(sy, 0), i1 = std::min<int64_t>(int64_t(sy) + h, map.height());
    int64_t j0 = std::max<int64_t>(sx, 0), j1 = std::min<int64_t>(int64_t(sx) + w, map.width());
    for (int64_t i = i0; i < i1; ++i) {
        int64_t row = flip_y ? map.height() - 1 - i : i;
        int64_t dy = int64_t(y) + i - sy;
        for (int64_t j = j0; j < j1; ++j) {
            uint32_t a = map.get(int32_t(flip_x ? map.width() - 1 - j : j), int32_t(row));
            if (a == 0) continue;
            int64_t dx = int64_t(x) + j - sx;
            if (dx < INT32_MIN || dx > INT32_MAX || dy < INT32_MIN || dy > INT32_MAX) continue;
            uint32_t drawn = colour;
            if (a != 255) {
                uint32_t d = get_pixel(int32_t(dx), int32_t(dy));
                auto mix = [&](uint32_t cc, uint32_t dc) { return (cc * a + (255 - a) * dc) / 255; };
                drawn =
                    pack_colour(mix(colour_red(colour), colour_red(d)), mix(colour_green(colour), colour_green(d)),
                                mix(colour_blue(colour), colour_blue(d)), mix(colour_alpha(colour), colour_alpha(d)));
            }
            set_pixel(int32_t(dx), int32_t(dy), drawn);
        }
    }
}
