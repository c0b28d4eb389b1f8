// The ring sector filler of the donut charts, in integers only.  Each row
// of samples between the sector's lowest and highest point gets the runs
// that lie inside the ring (from the chords of the two circles), then the
// runs are cut to the angular window between the sector's two edge rays:
// kept inside it, or cut out of it where the sector spans more than a half
// turn on that side of the centre.
//
// v is measured upwards from the centre (mask row cy - v), u to the right
// (mask column cx + u); angle 0 points up and angles grow clockwise as seen
// on the image (256 right, 512 down, 768 left).
#include <algorithm>
#include <array>
#include <cmath>

#include "media/image/coverage_mask.h"

namespace {

// Entry i is round(32768 * sin(2 pi i / 1024)): a quarter wave.
const std::array<int32_t, 257>& sine_table() {
    static const std::array<int32_t, 257> table = [] {
        std::array<int32_t, 257> t{};
        for (int i = 0; i <= 256; ++i) t[size_t(i)] = int32_t(std::lround(32768.0 * std::sin(2.0 * M_PI * i / 1024.0)));
        return t;
    }();
    return table;
}

struct polar_point {
    int64_t u, v;
};

polar_point at_angle(int32_t angle, int64_t radius) {
    return {unscale_32768(sine_1024(angle) * radius), unscale_32768(cosine_1024(angle) * radius)};
}

// The u where the ray from the centre through p crosses row v, to the
// nearest sample.
int64_t ray_x(int64_t v, const polar_point& p) { return p.v == 0 ? 0 : divide_rounded(v * p.u, p.v); }

struct run {
    int64_t s, e;
};

// A row holds two runs of the ring, and a run cut out of the window's
// middle becomes two: at most four.
struct run_list {
    std::array<run, 4> runs;
    int count = 0;
    void insert(int at, run r) {
        if (count == int(runs.size())) return;
        for (int k = count; k > at; --k) runs[size_t(k)] = runs[size_t(k - 1)];
        runs[size_t(at)] = r;
        ++count;
    }
    void remove(int at) {
        for (int k = at; k + 1 < count; ++k) runs[size_t(k)] = runs[size_t(k + 1)];
        --count;
    }
};

// The half chord of circle r at row v, both ends onto the list.
void add_chord(int64_t r, int64_t v, int64_t* list, int& n) {
    if (r * r < v * v) return;
    int64_t d = (int64_t(isqrt(4 * uint64_t(r * r - v * v))) + 1) / 2;
    list[n++] = -d;
    list[n++] = d;
}

}  // namespace

int32_t sine_1024(int32_t a) {
    const auto& t = sine_table();
    int32_t b = a & 1023;
    if (b <= 256) return t[size_t(b)];
    if (b <= 512) return t[size_t(512 - b)];
    if (b <= 768) return -t[size_t(b - 512)];
    return -t[size_t(1024 - b)];
}

int32_t cosine_1024(int32_t a) { return sine_1024(a + 256); }

int64_t unscale_32768(int64_t v) {
    if (v > 0) return (v + 16384) / 32768;
    if (v < 0) return (v - 16384) / 32768;
    return 0;
}

void coverage_mask::fill_ring_sector(int32_t cx, int32_t cy, int32_t r_in, int32_t r_out, int32_t a0, int32_t a1) {
    a0 = std::max(a0, 0);
    a1 = std::min(a1, 1024);
    if (a0 >= a1) return;
    r_in = std::max(r_in, 0);
    if (r_out < r_in) return;
    const polar_point p[4] = {at_angle(a0, r_in), at_angle(a0, r_out), at_angle(a1, r_in), at_angle(a1, r_out)};
    const polar_point& p1 = p[1];
    const polar_point& p3 = p[3];
    int64_t v_min = p[0].v, v_max = p[0].v;
    for (const polar_point& q : p) {
        v_min = std::min(v_min, q.v);
        v_max = std::max(v_max, q.v);
    }
    // A sector that passes 6 o'clock reaches the bottom of the ring.
    if (a0 <= 511 && a1 > 512) v_min = -int64_t(r_out);
    // Rows outside the mask draw nothing.
    v_max = std::min(v_max, int64_t(cy));
    v_min = std::max(v_min, int64_t(cy) - height_ + 1);
    for (int64_t v = v_min; v <= v_max; ++v) {
        int64_t ends[4];
        int n = 0;
        if (r_in > 0) add_chord(r_in, v, ends, n);
        add_chord(r_out, v, ends, n);
        std::sort(ends, ends + n);
        run_list row;
        for (int k = 0; k + 1 < n; k += 2) row.runs[size_t(row.count++)] = {ends[k], ends[k + 1]};

        // The angular window of the row.
        // Both rays on the row's side of the centre: the sector lies
        // between them, or (past a half turn) everywhere else.  Where they
        // meet in one sample the sector is a thin wedge when it spans less
        // than a half turn: cutting that sample out of the row would draw
        // the whole chord.
        int64_t ua = ray_x(v, p1), ub = ray_x(v, p3);
        int64_t lo, hi;
        bool keep_inside = true;
        const bool thin = a1 - a0 < 512;
        if (p1.v > 0 && p3.v > 0 && v > 0) {
            lo = std::min(ua, ub);
            hi = std::max(ua, ub);
            keep_inside = ua < ub || (ua == ub && thin);
        } else if (p1.v < 0 && p3.v < 0 && v < 0) {
            lo = std::min(ua, ub);
            hi = std::max(ua, ub);
            keep_inside = ua > ub || (ua == ub && thin);
        } else if (p1.v > 0 && v > 0) {
            lo = ua;
            hi = r_out;
        } else if (p1.v < 0 && v < 0) {
            lo = -int64_t(r_out);
            hi = ua;
        } else if (p3.v > 0 && v > 0) {
            lo = -int64_t(r_out);
            hi = ub;
        } else if (p3.v < 0 && v < 0) {
            lo = ub;
            hi = r_out;
        } else if (v == 0) {
            lo = a0 <= 768 && a1 >= 768 ? -int64_t(r_out) : 0;
            hi = a0 <= 256 && a1 >= 256 ? int64_t(r_out) : 0;
        } else {
            lo = -int64_t(r_out);
            hi = r_out;
        }

        for (int k = 0; k < row.count;) {
            run& r = row.runs[size_t(k)];
            if (keep_inside) {
                r = {std::max(r.s, lo), std::min(r.e, hi)};
            } else if (r.s < lo && lo <= r.e && r.e <= hi) {
                r.e = lo;
            } else if (lo <= r.s && r.s <= hi && hi < r.e) {
                r.s = hi;
            } else if (lo < r.s && r.e < hi) {
                r.s = r.e;
            } else if (r.s < lo && r.e > hi) {
                // The window lies inside the run: both sides stay.
                run right{hi, r.e};
                r.e = lo;
                row.insert(k + 1, right);
            }
            if (row.runs[size_t(k)].e <= row.runs[size_t(k)].s)
                row.remove(k);
            else
                ++k;
        }
        for (int k = 0; k < row.count; ++k) {
            const run& r = row.runs[size_t(k)];
            int64_t x = int64_t(cx) + r.s, len = r.e - r.s;
            if (x < INT32_MIN || x > INT32_MAX || len > INT32_MAX) continue;
            set_span(int32_t(x), int32_t(int64_t(cy) - v), int32_t(len));
        }
    }
}
