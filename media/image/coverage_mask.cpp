// The sample grid and its shape fillers: spans with whole-word writes,
// discs row by row, and a scan-line filler for triangles and thick
// segments that keeps the first two distinct crossings of each row.
#include "media/image/coverage_mask.h"

#include <algorithm>
#include <bit>

namespace {

int64_t half(int64_t n) { return n / 2; }

// The x where the edge P-Q crosses row y, rounded to the nearest sample.
// The rounding holds for every direction of the edge, so two edges that
// meet at a corner give the same x on the corner's row (and the row keeps
// its span rather than a second crossing at the corner).
int64_t edge_x(int64_t y, int64_t px, int64_t py, int64_t qx, int64_t qy) {
    int64_t dx = qx - px, dy = qy - py, t = y - py;
    return dy == 0 ? px : px + divide_rounded(dx * t, dy);
}

bool edge_spans_row(int64_t y, int64_t py, int64_t qy) {
    return py != qy && y >= std::min(py, qy) && y <= std::max(py, qy);
}

}  // namespace

uint64_t isqrt(uint64_t a) {
    uint64_t r = a / 2;
    if (r == 0) return 0;
    uint64_t n = (r + a / r) / 2;
    while (n < r) {
        r = n;
        n = (r + a / r) / 2;
    }
    return r;
}

coverage_mask::coverage_mask(int32_t width, int32_t height) : width_(width), height_(height) {
    if (width <= 0 || height <= 0) return;
    words_ = int32_t((int64_t(width) + 31) / 32);
    bits_.assign(size_t(words_) * size_t(height), 0);
}

void coverage_mask::set_span(int32_t x, int32_t y, int32_t len) {
    if (y < 0 || y >= height_ || bits_.empty()) return;
    int64_t start = x, n = len;
    if (start < 0) {
        n += start;
        start = 0;
    }
    if (n <= 0 || start >= width_) return;
    if (start + n > width_) n = width_ - start;
    uint32_t* row = bits_.data() + size_t(y) * size_t(words_);
    int64_t end = start + n;  // exclusive
    int64_t first = start / 32, last = (end - 1) / 32;
    uint32_t head = ~0u >> (start % 32);
    uint32_t tail = ~0u << (31 - (end - 1) % 32);
    if (first == last) {
        row[first] |= head & tail;
        return;
    }
    row[first] |= head;
    for (int64_t w = first + 1; w < last; ++w) row[w] = ~0u;
    row[last] |= tail;
}

bool coverage_mask::sample(int32_t x, int32_t y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return false;
    return (bits_[size_t(y) * size_t(words_) + size_t(x / 32)] >> (31 - x % 32)) & 1;
}

int32_t coverage_mask::coverage(int32_t px, int32_t py) const {
    int64_t x = int64_t(px) * 16, y = int64_t(py) * 16;
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
    int shift = x % 32 == 0 ? 16 : 0;
    int32_t total = 0;
    for (int64_t row = y; row < y + 16 && row < height_; ++row)
        total += std::popcount((bits_[size_t(row) * size_t(words_) + size_t(x / 32)] >> shift) & 0xFFFF);
    return total;
}

void coverage_mask::fill_rect(int32_t x, int32_t y, int32_t w, int32_t h) {
    int64_t r0 = std::max<int64_t>(y, 0), r1 = std::min<int64_t>(int64_t(y) + h, height_);
    for (int64_t row = r0; row < r1; ++row) set_span(x, int32_t(row), w);
}

void coverage_mask::fill_disc(int32_t cx, int32_t cy, int32_t r) {
    if (r < 0) return;
    // Only the rows of the mask are visited, each with its widest dx
    // (dx^2 + dy^2 <= r^2), so a disc far larger than the mask costs no more
    // than the mask's height.
    const int64_t rr = int64_t(r) * r;
    const int64_t first = std::max<int64_t>(int64_t(cy) - r, 0), last = std::min<int64_t>(int64_t(cy) + r, height_ - 1);
    for (int64_t row = first; row <= last; ++row) {
        int64_t dy = row - cy, a = rr - dy * dy;
        int64_t dx = a < 2 ? a : int64_t(isqrt(uint64_t(a)));
        int64_t left = std::clamp<int64_t>(int64_t(cx) - dx, -1, width_),
                right = std::clamp<int64_t>(int64_t(cx) + dx + 1, -1, width_);
        set_span(int32_t(left), int32_t(row), int32_t(right - left));
    }
}

void coverage_mask::fill_polygon(const point* corners, int count, int64_t y0, int64_t y1) {
    y0 = std::max<int64_t>(y0, 0);
    y1 = std::min<int64_t>(y1, int64_t(height_) - 1);
    for (int64_t y = y0; y <= y1; ++y) {
        int64_t crossing[2];
        int found = 0;
        for (int e = 0; e < count && found < 2; ++e) {
            const point& p = corners[e];
            const point& q = corners[(e + 1) % count];
            if (!edge_spans_row(y, p.y, q.y)) continue;
            int64_t x = edge_x(y, p.x, p.y, q.x, q.y);
            if (found == 0 || x != crossing[0]) crossing[found++] = x;
        }
        if (found == 0) continue;
        int64_t a = crossing[0], b = found == 2 ? crossing[1] : crossing[0];
        if (a > b) std::swap(a, b);
        a = std::clamp<int64_t>(a, -1, int64_t(width_));
        b = std::clamp<int64_t>(b, -1, int64_t(width_) + 1);
        if (found == 2)
            set_span(int32_t(a), int32_t(y), int32_t(b - a));
        else
            set_sample(int32_t(a), int32_t(y));
    }
}

void coverage_mask::fill_triangle(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    const point corners[3] = {{x0, y0}, {x1, y1}, {x2, y2}};
    fill_polygon(corners, 3, std::min({y0, y1, y2}), std::max({y0, y1, y2}));
}

void coverage_mask::fill_thick_segment(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t w) {
    auto rect = [&](int64_t x, int64_t y, int64_t rw, int64_t rh) {
        int64_t r0 = std::max<int64_t>(y, 0), r1 = std::min<int64_t>(y + rh, height_);
        int64_t left = std::clamp<int64_t>(x, -1, width_), right = std::clamp<int64_t>(x + rw, -1, width_);
        for (int64_t row = r0; row < r1; ++row) set_span(int32_t(left), int32_t(row), int32_t(right - left));
    };
    if (x1 == x2) {
        rect(int64_t(x1) - half(w), std::min(y1, y2), w, std::abs(int64_t(y2) - y1));
        return;
    }
    if (y1 == y2) {
        rect(std::min(x1, x2), int64_t(y1) - half(w), std::abs(int64_t(x2) - x1), w);
        return;
    }
    if (x1 > x2) {
        std::swap(x1, x2);
        std::swap(y1, y2);
    }
    int64_t dx = int64_t(x2) - x1, dy = int64_t(y2) - y1;
    int64_t len = int64_t(isqrt(uint64_t(dx * dx + dy * dy)));
    if (len == 0) return;
    point o{half(dy * w) / len, half(-dx * w) / len};
    // The quadrilateral A B D C around the segment.
    const point corners[4] = {{x1 + o.x, y1 + o.y}, {x1 - o.x, y1 - o.y}, {x2 - o.x, y2 - o.y}, {x2 + o.x, y2 + o.y}};
    int64_t lo = corners[0].y, hi = corners[0].y;
    for (const point& c : corners) {
        lo = std::min(lo, c.y);
        hi = std::max(hi, c.y);
    }
    fill_polygon(corners, 4, lo, hi);
}
