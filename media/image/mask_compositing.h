// The colours of a composited coverage mask: the two-colour vertical
// gradient, dithered with a fixed table of offsets shared by every gradient
// in the process.
#pragma once

#include <cstdint>

// The 62 dither offsets, used in turn.
extern const double dither_table[62];

// The next dither offset: the process-wide counter advances first, so the
// first value after start is entry 1.  A plain integer without a lock: all
// drawing runs on the control half.
double next_dither();
// c when c equals d (no dither value used); otherwise every channel, alpha
// included, is c * i / n + d * (1 - i / n) plus the next dither offset,
// truncated and clamped to 0-255: row 0 has colour d.
uint32_t gradient_colour(int32_t i, int32_t n, uint32_t c, uint32_t d);
