// The integer tone generator and power meter shared by the V.21 channel and
// the V.29 receiver.  A phase is an unsigned 32-bit fraction of a full turn;
// samples are 8000 per second.  Table-driven, no state beyond the caller's.
#pragma once

#include <cstdint>

// Frequency times 2^32 / 8000, truncated.
uint32_t dds_phase_step(int32_t hz);
// The sine of the phase as a signed 16-bit value (amplitude 32767) from a
// quarter-wave table of 128 entries.
int16_t dds_sine(uint32_t phase);

struct dds_pair {
    int16_t cosine;
    int16_t sine;
};
// The cosine and sine of the phase; then the phase advances by the step.
dds_pair dds_complex(uint32_t& phase, uint32_t step);

// A running power estimate: power += (sample^2 - power) >> shift.
struct power_meter {
    int32_t shift = 4;
    int32_t power = 0;
};
// Takes the sample as signed 16-bit; returns the new power.
int32_t power_meter_update(power_meter& meter, int32_t sample);
