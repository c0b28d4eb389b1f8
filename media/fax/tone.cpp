// The integer tone generator and power meter (see tone.h).
#include "media/fax/tone.h"

#include <array>
#include <cmath>

namespace {

// Entry k: 32768 sin(2 pi (k + 0.5) / 512), rounded.
const std::array<int16_t, 128> quarter_wave = [] {
    std::array<int16_t, 128> t{};
    for (int k = 0; k < 128; ++k)
        t[k] = static_cast<int16_t>(std::lround(32768.0 * std::sin(2.0 * M_PI * (k + 0.5) / 512.0)));
    return t;
}();

}  // namespace

uint32_t dds_phase_step(int32_t hz) {
    return static_cast<uint32_t>((static_cast<int64_t>(hz) << 32) / 8000);
}

int16_t dds_sine(uint32_t phase) {
    uint32_t index = (phase >> 23) & 127;
    // The second and fourth quarters read the table backwards: XOR with 127 turns index k into 127
    // - k.
    if (phase & (1u << 30)) index ^= 127;
    int16_t v = quarter_wave[index];
    return (phase & (1u << 31)) ? static_cast<int16_t>(-v) : v;
}

dds_pair dds_complex(uint32_t& phase, uint32_t step) {
    // Cosine is sine a quarter turn ahead, and 0x40000000 is that quarter; unsigned overflow wraps
    // to the next turn.
    dds_pair p{dds_sine(phase + 0x40000000u), dds_sine(phase)};
    phase += step;
    return p;
}

int32_t power_meter_update(power_meter& meter, int32_t sample) {
    int32_t s = static_cast<int16_t>(sample);
    // The largest square, 32768 * 32768 = 2^30, still fits in 32 bits.
    meter.power += (s * s - meter.power) >> meter.shift;
    return meter.power;
}
