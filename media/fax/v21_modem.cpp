// The V.21 channel 2 modem and its HDLC de-framer (see v21_modem.h).
#include "media/fax/v21_modem.h"

#include "core/format.h"
#include "core/log.h"
#include "media/fax/hdlc.h"

namespace {

// Holds two independent paths that share only constants and reset(). Sending, next_sample() takes
// a symbol from the queue at each symbol boundary and produces its tone. Receiving,
// receive_sample() compares the energy at both tones and passes one bit per symbol to
// receive_bit(), which removes HDLC stuffing and feeds shift_in() and end_frame(). A good frame
// waits in received_frame_ until take_frame() or until a newer one replaces it.
constexpr uint32_t symbol_step = 30000;    // per sample
// Reached after 26 2/3 steps of 30000, which is 8000 / 300 samples per symbol without fractions.
constexpr uint32_t symbol_period = 800000;  // 300 symbols per second
// Above carrier_off_power, so a level between the two leaves the carrier state as it is.
constexpr int32_t carrier_on_power = 115045;
constexpr int32_t carrier_off_power = 36379;
constexpr int32_t tx_amplitude = 4554;

const uint32_t tone_step[2] = {dds_phase_step(1850), dds_phase_step(1650)};

}  // namespace

void v21_modem::reset() {
    transmit_queue_.clear();
    queue_head_ = 0;
    hold_ = 0;
    transmit_phase_ = 0;
    symbol_clock_ = 0;
    phase_step_ = 0;
    pending_bits_ = 0;
    shift_register_ = 0;
    ones_ = 0;
    frame_buffer_.clear();
    discarding_ = false;
    received_frame_.clear();
    last_decision_ = 0;
    for (int t = 0; t < 2; ++t) {
        // Each sum is the total of its ring of products, so both must be cleared together.
        sum_i_[t] = sum_q_[t] = 0;
        oscillator_phase_[t] = 0;
        for (int k = 0; k < window; ++k) products_i_[t][k] = products_q_[t][k] = 0;
    }
    scaling_shift_ = 5;
    last_half_sample_ = 0;
    carrier_ = 0;
    meter_ = power_meter{};
    bit_clock_ = 0;
    window_slot_ = 0;
}

int16_t v21_modem::next_sample() {
    symbol_clock_ += symbol_step;
    if (symbol_clock_ >= symbol_period) {
        symbol_clock_ -= symbol_period;
        if (hold_ > 0) {
            --hold_;
        } else if (queue_head_ >= transmit_queue_.length()) {
            phase_step_ = 0;
        } else {
            switch (transmit_queue_.at(queue_head_++)) {
                case '0':
                    phase_step_ = tone_step[0];
                    break;
                case '1':
                    phase_step_ = tone_step[1];
                    break;
                case 'C':
                    phase_step_ = dds_phase_step(2100);
                    hold_ = 990;
                    break;
                default:  // '.'
                    phase_step_ = 0;
                    hold_ = 300;
                    break;
            }
            // Dropping the queue once its last symbol is taken keeps it from growing over a
            // session. That symbol still sounds, since its tone lives in phase_step_.
            if (queue_head_ >= transmit_queue_.length()) {
                transmit_queue_.clear();
                queue_head_ = 0;
            }
        }
    }
    if (phase_step_ == 0) return 0;
    int32_t v = (int32_t{dds_sine(transmit_phase_)} * tx_amplitude) >> 15;
    // The phase carries on when the step changes, so tones join without a jump.
    transmit_phase_ += phase_step_;
    return static_cast<int16_t>(v);
}

void v21_modem::receive_sample(int16_t x) {
    int64_t energy[2];
    for (int t = 0; t < 2; ++t) {
        sum_i_[t] -= products_i_[t][window_slot_];
        sum_q_[t] -= products_q_[t][window_slot_];
        dds_pair cs = dds_complex(oscillator_phase_[t], tone_step[t]);
        // The shift keeps the sums in 32 bits: a product is at most about 2^30, so 2^25 after
        // shifting by 5, and 26 of them stay below 2^30.
        int32_t pi = (int32_t{cs.cosine} * x) >> scaling_shift_;
        int32_t pq = (int32_t{cs.sine} * x) >> scaling_shift_;
        products_i_[t][window_slot_] = pi;
        products_q_[t][window_slot_] = pq;
        sum_i_[t] += pi;
        sum_q_[t] += pq;
        int64_t i = sum_i_[t] >> 15, q = sum_q_[t] >> 15;
        energy[t] = i * i + q * q;
    }
    // Halving keeps the difference of two samples within 16 bits; taking the difference cancels a
    // constant offset.
    int16_t half = static_cast<int16_t>(x >> 1);
    int32_t power = power_meter_update(meter_, static_cast<int16_t>(half - last_half_sample_));
    last_half_sample_ = half;
    if (carrier_ == 0) {
        if (power <= carrier_on_power) {
            bit_clock_ = 0;
            return;
        }
        carrier_ = 1;
        bit_clock_ = 0;
        last_decision_ = 0;
    } else if (power <= carrier_off_power) {
        carrier_ = 0;
        bit_clock_ = 0;
        return;
    }
    int8_t decision = energy[0] < energy[1] ? 1 : 0;
    if (decision != last_decision_) {
        last_decision_ = decision;
        // Pulls transitions towards the middle of the clock's range: one seen at 100000 moves it
        // to 103750, one at 700000 to 696250. The bit is taken at the wrap, about half a symbol
        // away from them.
        bit_clock_ += bit_clock_ <= 399999 ? 3750 : -3750;
    }
    bit_clock_ += symbol_step;
    if (bit_clock_ > 799999) {
        bit_clock_ -= symbol_period;
        receive_bit(decision);
    }
    if (++window_slot_ == window) window_slot_ = 0;
}

// HDLC de-framing of one received bit.
void v21_modem::receive_bit(int bit) {
    // Ones are only counted until a 0 shows what they were: five mean the 0 was stuffed and is
    // dropped, six a flag, fewer than five plain data.
    if (bit) {
        ++ones_;
        return;
    }
    if (ones_ == 5) {
        for (int i = 0; i < 5; ++i) shift_in(1);
    } else if (ones_ == 6) {
        pending_bits_ = 0;
        shift_register_ = 0;
        end_frame();
    } else if (ones_ >= 7) {
        pending_bits_ = 0;
        shift_register_ = 0;
    } else {
        for (uint32_t i = 0; i < ones_; ++i) shift_in(1);
        shift_in(0);
    }
    ones_ = 0;
}

void v21_modem::shift_in(int bit) {
    // Octets arrive least significant bit first. After eight shifts the first bit is at position
    // 8, so a 1 followed by seven 0s reads as 0x01.
    shift_register_ = (shift_register_ >> 1) | (static_cast<uint32_t>(bit) << 15);
    if (++pending_bits_ < 8) return;
    pending_bits_ -= 8;
    if (discarding_) return;
    if (frame_buffer_.length() >= hdlc_max_frame) {
        log_domain_message(log_category::media, 7, domain_, "V.21 HDLC frame longer than %d octets dropped",
                           format_arg_int(hdlc_max_frame));
        frame_buffer_.clear();
        discarding_ = true;
        return;
    }
    frame_buffer_.append(static_cast<char>((shift_register_ >> 8) & 0xFF));
}

// A flag: a gathered frame is checked, repaired and kept, or dropped.
void v21_modem::end_frame() {
    discarding_ = false;
    // Consecutive flags have nothing between them and give no frame.
    if (frame_buffer_.empty()) return;
    if (frame_buffer_.at(0) == 0xFF && hdlc_repair_frame(frame_buffer_)) {
        log_domain_message(log_category::media, 8, domain_, "Received V.21 HDLC %x", format_arg_str(frame_buffer_));
        received_frame_ = frame_buffer_;
    } else {
        log_domain_message(log_category::media, 9, domain_, "V.21 HDLC CRC mismatch %x", format_arg_str(frame_buffer_));
    }
    frame_buffer_.clear();
}

str v21_modem::take_frame() {
    str frame = received_frame_;
    received_frame_.clear();
    return frame;
}
