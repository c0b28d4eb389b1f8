// In-band DTMF detection: the sixteen keypad digits and the 1100 Hz fax
// calling tone ('F') in received 16-bit linear audio at 8 kHz.
//
// Scale: one detector per call port, fed on the RTP thread with every 10 ms
// of received audio of every port.  Integer arithmetic only; the state is
// this small record and feeding allocates nothing beyond appending a
// recognised character.
//
// Audio is cut into blocks of 160 samples (20 ms); each block is classified
// by nine Goertzel filters into a digit, 'F', ' ' (quiet) or '?' (unclear).
// A cheap gate runs first: a block whose power lies mostly outside the
// tones' band (speech, dial and ring tones, hum, hiss, dithered silence)
// holds no tone, ' ' as if quiet, without running the filters.  It compares the power of the sample differences
// with that of the samples, which for a mix of sines is the power-weighted
// mean of 2·(1 - cos ω) of its frequencies: 0.29 to 1.43 across 697-1633
// Hz, and the gate passes 0.2 to 1.7 (about 570 to 1800 Hz), so a digit
// passes with either tone up to 10 dB below the other and with a
// comparable sound outside the band (up to about its own power below 570
// Hz, more above 1800 Hz).
// A character is collected when a new result shows in two consecutive
// blocks after a block with another result.  There is no twist test and no
// guard time beyond that rule.
//
// Hazards: the first feed of the process reads the server half's setting
// "dtmf_gain" (the caller holds srv_run_mutex, as every RTP-thread caller
// does); the gain is kept once it is positive.
#pragma once

#include <array>
#include <cstdint>

#include "core/str.h"

struct dtmf_detector {
    // The block being filled.  A whole block fed at once (a 20 ms packet)
    // is gated where it lies and copied in only when it passes.
    std::array<int32_t, 160> samples{};
    int32_t fill = 0;
    str digits;
    std::array<int32_t, 9> energies{};
    std::array<char, 3> recent{'?', '?', '?'};

    dtmf_detector() { reset(); }
    // Forgets the block being filled, the results and the collected digits.
    void reset();
    // The collected characters since the last call; empties them.
    str take_digits();
    // The digit being held: recent[0] while the last three block results are
    // equal, else '?'.
    char current_digit() const;
};

// Feeds 16-bit host-order samples (any count; an odd last byte is ignored).
void feed_dtmf_detector(dtmf_detector& detector, const str& audio);

// Classifies the full block of 160 samples; fills `energies` (all zero
// for a block the gate holds back).
char detect_dtmf_block(dtmf_detector& detector);

// The gate: true when the block's power may be a keypad digit's or the fax
// tone's (silence passes: the filters call it quiet).
bool dtmf_candidate_block(const std::array<int32_t, 160>& samples);

// The gain factor (in 1/256) applied to fed samples: the setting
// "dtmf_gain", read while it is not yet positive.
int32_t dtmf_gain();
