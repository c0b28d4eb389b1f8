// Compositing a coverage mask into a canvas, with the gradient and its
// dither.  Only the gradient uses floating point.
#include "media/image/mask_compositing.h"

#include "media/image/coverage_mask.h"
#include "media/image/png24_image.h"

// Blends a coverage mask into the canvas. For each pixel of the area, draw_mask takes a gradient
// colour, scales its alpha by the share of set samples and passes it to set_pixel. The gradient
// adds a dither value from this table, whose position carries over between calls, so a gradient's
// exact pixels depend on those drawn before it.
const double dither_table[62] = {
    -0.2759203665,  0.2262425671,  -0.3620652624, -0.1241364941,  0.01583123451,  0.1160325418,   -0.2443031718,
    0.02912064978,  0.2099718354,  0.3353139894,  0.4242762938,   -0.3662801907,  -0.01312820728, 0.005357519956,
    -0.3534202223,  -0.3535970758, 0.3988751813,  -0.2179423371,  -0.2180081612,  0.356079374,    0.15240747,
    0.3602438272,   -0.2770046781, -0.2356416321, -0.0859596399,  -0.1759305655,  -0.1305542451,  -0.2856040443,
    -0.1243481619,  0.4860874185,  0.4525323592,  -0.06540832532, -0.3104832084,  0.3136847152,   -0.3045389925,
    -0.2449473458,  -0.3960966007, 0.3785020793,  -0.1935258134,  -0.00676689848, -0.3192172841,  0.06096914428,
    0.4007606659,   -0.046355043,  0.4778217344,  0.4311303894,   0.041512749,    -0.04250772451, -0.3327757518,
    -0.4759262622,  0.2168571034,  0.09448295473, -0.08854126203, -0.1576579351,  0.4537232914,   0.3698937853,
    -0.02050378009, -0.1825404142, 0.4732629344,  -0.4159184995,  -0.1691163705,  -0.4471305727};

namespace {

int32_t dither_counter = 0;

uint32_t clamp_channel(double value) {
    double t = static_cast<double>(static_cast<int64_t>(value));  // toward zero
    if (t < 0) return 0;
    if (t > 255) return 255;
    return static_cast<uint32_t>(t);
}

}  // namespace

// The counter moves before the read, so the first call returns entry 1 and entry 0 comes on the
// 62nd.
double next_dither() {
    dither_counter = (dither_counter + 1) % 62;
    return dither_table[dither_counter];
}

uint32_t gradient_colour(int32_t i, int32_t n, uint32_t c, uint32_t d) {
    if (c == d) return c;
    // Row 0 is all d, and c is approached but not reached: with n = 4 the last row is 0.75 c +
    // 0.25 d. One dither value serves all four channels.
    double t = static_cast<double>(i) / n, s = 1.0 - t, delta = next_dither();
    auto mix = [&](uint32_t cc, uint32_t dc) { return clamp_channel(cc * t + dc * s + delta); };
    return pack_colour(mix(colour_red(c), colour_red(d)), mix(colour_green(c), colour_green(d)),
                       mix(colour_blue(c), colour_blue(d)), mix(colour_alpha(c), colour_alpha(d)));
}

void png24_image::draw_mask(const coverage_mask& mask, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t c,
                            uint32_t d, bool downward) {
    for (int32_t i = 0; i < h; ++i) {
        // Drawn upward, mask row 0 lands on the canvas's bottom row when y is 0: height 100 gives
        // row 99.
        int64_t row = downward ? int64_t(y) + i : int64_t(y) + (int64_t(height_) - 1) - i;
        for (int32_t j = 0; j < w; ++j) {
            int32_t g = mask.coverage(j, i);
            // The gradient is taken for every pixel, covered or not, so the
            // dither sequence does not depend on the shape.
            uint32_t k = gradient_colour(i, h, c, d);
            // Only the low byte, the alpha, is scaled, with rounding: alpha 255 at 128 samples
            // gives (32640 + 128) >> 8 = 128.
            if (g != 256) k = (k & ~255u) | ((colour_alpha(k) * uint32_t(g) + 128) >> 8);
            int64_t col = int64_t(x) + j;
            if (col >= INT32_MIN && col <= INT32_MAX && row >= INT32_MIN && row <= INT32_MAX)
                set_pixel(int32_t(col), int32_t(row), k);
        }
    }
}
