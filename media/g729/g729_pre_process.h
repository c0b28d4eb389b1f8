// The encoder's input filter: the standard's 140 Hz high-pass filter, which
// also halves the signal, applied to each frame's new samples before they
// are analysed.  It works on the current record's filter memory.
#pragma once

#include <cstdint>

// The filter memory of the current record to zero.
void g729_pre_process_init();
// Filters `count` samples in place (nothing for a count of 0 or less).
// The feedback is kept in double precision; a result beyond the 32-bit
// accumulator (a full-scale step of a clipped input) is clipped, output and
// memory alike, rather than wrapped.
void g729_pre_process(int16_t* samples, int count);
