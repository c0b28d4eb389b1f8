// The call-progress tone detector of a call port: watches the received
// audio of a trunk call for a busy or reorder cadence or a constant tone
// that says the far end has gone.
//
// Audio is cut into blocks of 640 samples (80 ms); each block is classed
// by Goertzel filters at 350, 400, 425, 440, 450, 480 and 620 Hz as
// silence ('s'), one tone of 350-450 Hz ('0' to '4'), 480 plus 620 Hz
// ('d'), or none of these ('n').  A class held for more than 37 blocks
// (about 3 s, silence excepted), or more than `cadence_limit` tone onsets
// each following a segment of 2 to 8 blocks, sets `detected` for good
// (until the dialog is prepared again).
//
// The arithmetic is integer (64-bit, so loud input cannot overflow); a
// block costs seven filters over 640 samples.  The block's buffer is made
// by the first audio fed and dropped by a reset: every call port has a
// detector, and only calls over analog trunks use it.  Used on the RTP
// thread under srv_run_mutex.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "core/str.h"

struct tone_detector {
    static constexpr int block_samples = 640;
    static constexpr int frequency_count = 7;

    std::vector<int32_t> buffer;  // block_samples once audio was fed
    int32_t fill = 0;
    std::array<int64_t, frequency_count> energies{};
    char last_class = 'n';
    int32_t run = 0;
    int32_t cadence = 0;
    bool detected = false;
    int32_t cadence_limit = 5;      // setting tone_repeat
    int64_t energy_threshold = 50;  // setting tone_thres

    // Back to the start with the limits of the settings.
    void reset();
    // 16-bit linear samples (8 kHz); ignored once a tone was detected.
    void feed(const str& audio);
    // The class of the block held in `buffer` (also fills `energies`).
    char classify();
};
