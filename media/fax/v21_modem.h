// The V.21 channel 2 modem (300 bit/s FSK, 1650 Hz for 1, 1850 Hz for 0) of
// an audio fax session, with the HDLC de-framing of its received bits.
//
// Transmit: a queue of symbols ('0' and '1' data bits, 'C' the 2100 Hz
// answer tone for 991 symbol periods, '.' silence for 301) becomes 8000 Hz
// samples.  Receive: two sliding 26-sample correlators decide each sample's
// bit, a bit clock with a nudge at every transition picks the bits, and the
// de-framer turns them into frames whose FCS is checked and, for one or two
// flipped bits, repaired.  Only frames whose first octet is 0xFF are kept.
//
// All arithmetic is 32-bit integer.  Memory is fixed: a frame without a
// closing flag is dropped (with a log line) once it passes `hdlc_max_frame`
// octets, and the bytes after it are discarded up to the next flag.  The
// transmit queue is the caller's: it grows by what the caller queues.
#pragma once

#include <cstdint>

#include "core/str.h"
#include "media/fax/tone.h"

class v21_modem {
public:
    v21_modem() { reset(); }

    void reset();
    void queue_silence() { transmit_queue_.append('.'); }
    void queue_ced() { transmit_queue_.append('C'); }
    // True when every queued symbol has been started (a tone or silence may
    // still be running out its hold).
    bool idle() const { return queue_head_ >= transmit_queue_.length(); }
    // The queue that hdlc_send_frame extends.
    str& transmit_queue() { return transmit_queue_; }

    int16_t next_sample();
    void receive_sample(int16_t sample);

    bool frame_ready() const { return !received_frame_.empty(); }
    // The last good frame with its two FCS octets; empties it.
    str take_frame();

    // For log lines.
    void set_domain(int32_t domain) { domain_ = domain; }
    bool carrier() const { return carrier_ != 0; }

private:
    void receive_bit(int bit);
    void shift_in(int bit);
    void end_frame();

    static constexpr int window = 26;

    str transmit_queue_;
    int32_t queue_head_ = 0;  // symbols of the queue already taken
    uint32_t hold_ = 0;
    uint32_t transmit_phase_ = 0;
    uint32_t symbol_clock_ = 0;
    uint32_t phase_step_ = 0;

    uint32_t pending_bits_ = 0;
    uint32_t shift_register_ = 0;
    uint32_t ones_ = 0;
    str frame_buffer_;
    bool discarding_ = false;  // an overlong frame: bytes dropped up to the next flag
    str received_frame_;

    int8_t last_decision_ = 0;
    int32_t sum_i_[2] = {};
    int32_t sum_q_[2] = {};
    uint32_t oscillator_phase_[2] = {};
    int32_t products_i_[2][window] = {};
    int32_t products_q_[2][window] = {};
    int32_t scaling_shift_ = 5;
    int16_t last_half_sample_ = 0;
    int32_t carrier_ = 0;
    power_meter meter_;
    int32_t bit_clock_ = 0;
    int32_t window_slot_ = 0;
    int32_t domain_ = 0;
};
