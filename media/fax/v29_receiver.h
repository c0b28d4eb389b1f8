// The V.29 fax data receiver (9600, 7200 and 4800 bit/s on a 1700 Hz
// carrier at 2400 symbols per second): 8000 Hz 16-bit samples in,
// descrambled data bits out.
//
// It detects the carrier, trains on the V.29 training sequence (gain, coarse
// carrier frequency from the alternating segment, a 31-tap adaptive
// equaliser and the carrier loop on the known sequence, a decision-directed
// check on the scrambled ones), then decides each symbol differentially and
// descrambles its bits.  Single-precision floating point except the power
// meter and the carrier phase.  A carrier more than 20 Hz off the nominal
// frequency fails training.
//
// Cost per sample: one 27-tap filter, two resonators and the power meter;
// per half symbol one more 27-tap filter; per symbol a 31-tap complex
// equaliser and, in training or every 10th symbol after it, its update.
// Memory is fixed: received bits wait in a 512-bit buffer that the fax
// session empties after every block; bits beyond it are dropped with a log
// line.
#pragma once

#include <cstdint>

#include "media/fax/tone.h"

enum class v29_status : int32_t {
    carrier_down = -1,
    carrier_up = -2,
    training_in_progress = -3,
    training_succeeded = -4,
    training_failed = -5,
};

struct v29_complex {
    float re = 0;
    float im = 0;
};

class v29_receiver {
public:
    static constexpr int bit_capacity = 512;

    v29_receiver() { init(); }

    // Clears the receiver and restarts it for 9600 bit/s.
    void init();
    // For 4800, 7200 and 9600: clears the whole receiver and starts
    // training anew; returns 0.  Any other rate changes nothing and is
    // returned.
    int32_t restart(int32_t bit_rate);
    void process(const int16_t* samples, int count);
    void report_status(v29_status status);

    v29_status status() const { return status_; }
    int32_t bit_rate() const { return bit_rate_; }
    // The received bits, bit 0 of each byte first; the session takes them
    // and sets the count back to 0.
    const uint8_t* bits() const { return bit_buffer_; }
    int32_t bit_count() const { return bit_count_; }
    void clear_bits() {
        bit_count_ = 0;
        overflow_logged_ = false;
    }
    // For log lines.
    void set_domain(int32_t domain) { domain_ = domain; }

private:
    void start(int32_t bit_rate);
    void sample(int16_t x);
    void half_symbol(v29_complex z);
    void symbol(v29_complex y);
    void end_of_alternation(int32_t phi);
    void decide(v29_complex y, bool deliver);
    void track_carrier(v29_complex y, v29_complex target);
    void update_equaliser(v29_complex y, v29_complex target);
    void deliver_bit(int bit);
    int training_bit();
    void training_failed();

    v29_status status_ = v29_status::carrier_down;
    uint8_t bit_buffer_[bit_capacity / 8] = {};
    int32_t bit_count_ = 0;
    int32_t bit_rate_ = 9600;
    // The last 27 samples, each stored twice (at i and i + 27) so that the
    // window from the oldest sample on is contiguous.
    float filter_ring_[2 * 27] = {};
    int32_t filter_step_ = 0;
    uint32_t descrambler_ = 0;
    uint8_t training_scrambler_ = 0x2A;
    int32_t training_pair_ = 0;
    int32_t stage_ = 1;
    int32_t stage_count_ = 0;
    float training_error_ = 0;
    int16_t last_half_sample_ = 0;
    int32_t carrier_count_ = 0;
    bool carrier_dropping_ = false;
    int32_t drop_count_ = 0;
    int16_t peak_ = 0;
    int32_t symbol_state_ = 0;
    uint32_t carrier_phase_ = 0;
    int32_t carrier_step_ = 0;
    float track_gain_p_ = 0;
    float track_gain_i_ = 0;
    power_meter meter_;
    int32_t carrier_on_level_ = 0;
    int32_t carrier_off_level_ = 0;
    int32_t equaliser_step_ = 0;
    int32_t interpolation_step_ = 0;
    int32_t update_countdown_ = 0;
    int32_t half_symbol_toggle_ = 0;
    float gain_ = 0;
    float frozen_gain_ = 0;
    float equaliser_step_size_ = 0;
    v29_complex coefficients_[31];
    v29_complex equaliser_buffer_[2 * 31];  // stored twice, as the filter ring
    float band_edge_[2][2] = {};  // [filter][newest, previous]
    float timing_products_[2] = {};
    float timing_integrator_ = 0;
    int32_t angle_a_ = 0;
    int32_t angle_b_ = 0;
    int32_t angle_history_[16] = {};
    bool overflow_logged_ = false;
    int32_t domain_ = 0;
};
