// DTMF tone generation: the two-tone signal of a keypad digit, 10 ms (80
// samples) at a time, from fixed sine tables of whole cycles.
//
// Renders received telephone events as audio, in-band DTMF that a port
// sends, and "dtmf:" audio sources.  Integer arithmetic; the state (two
// table positions and the code being played) lives in the owner's record,
// so consecutive calls for one code continue the tone without a jump.
#pragma once

#include <cstdint>

#include "core/str.h"

struct tone_generator {
    int32_t row_index = 0;
    int32_t column_index = 0;
    int32_t code = 0;

    // All three fields 0.
    void init();
    // Back to the start of both tables; the code is kept.
    void reset();
};

// 160 bytes (80 host-order 16-bit samples) of the tone of event code 0-11
// (digits 0-9, '*' 10, '#' 11); any other code gives 160 zero bytes.  A new
// code restarts the tables.
str generate_tone(tone_generator& generator, int32_t code);
