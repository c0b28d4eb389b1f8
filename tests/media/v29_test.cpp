// The V.29 receiver against spandsp's V.29 transmitter: training and data
// at each rate, clean and at 30 dB SNR, carrier offsets inside and outside
// the range that training accepts, and the receiver's own edge cases.
#include <gtest/gtest.h>

extern "C" {
#include <spandsp.h>
}

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "media/fax/v29_receiver.h"
#include "tests/log_capture.h"

namespace {

// spandsp's transmitter with a known pseudo-random bit source.
struct v29_peer {
    std::mt19937 rng{42};
    std::vector<uint8_t> sent;
    v29_tx_state_t* tx = nullptr;

    static int get_bit(void* user) {
        auto* self = static_cast<v29_peer*>(user);
        int b = static_cast<int>(self->rng() & 1);
        self->sent.push_back(static_cast<uint8_t>(b));
        return b;
    }
    explicit v29_peer(int rate) {
        tx = v29_tx_init(nullptr, rate, false, get_bit, this);
        v29_tx_power(tx, -14.0f);
    }
    ~v29_peer() { v29_tx_free(tx); }
    std::vector<int16_t> samples(int n) {
        std::vector<int16_t> s(static_cast<size_t>(n));
        v29_tx(tx, s.data(), n);
        return s;
    }
};

void add_noise(std::vector<int16_t>& s, float dbm0) {
    awgn_state_t* noise = awgn_init_dbm0(nullptr, 77, dbm0);
    for (int16_t& x : s) x = static_cast<int16_t>(std::clamp(int{x} + awgn(noise), -32768, 32767));
    awgn_free(noise);
}

// Moves every frequency of the signal by `hz` (an analytic signal from a
// windowed FIR Hilbert transformer, turned and taken back to real).
std::vector<int16_t> shift_frequency(const std::vector<int16_t>& in, double hz) {
    const int half = 60;
    std::vector<double> h(2 * half + 1, 0.0);
    for (int n = -half; n <= half; ++n)
        if (n % 2)
            h[static_cast<size_t>(n + half)] = 2.0 / (M_PI * n) * (0.54 + 0.46 * std::cos(M_PI * n / half));
    std::vector<int16_t> out(in.size(), 0);
    for (size_t i = 0; i < in.size(); ++i) {
        double q = 0;
        for (int n = -half; n <= half; ++n) {
            long j = static_cast<long>(i) - n;
            if (j >= 0 && j < static_cast<long>(in.size())) q += h[static_cast<size_t>(n + half)] * in[static_cast<size_t>(j)];
        }
        double a = 2 * M_PI * hz * static_cast<double>(i) / 8000.0;
        out[i] = static_cast<int16_t>(std::lround(in[i] * std::cos(a) - q * std::sin(a)));
    }
    return out;
}

struct run_result {
    bool trained = false;
    bool failed = false;
    std::vector<uint8_t> bits;
};

// Feeds 20 ms blocks as the fax session does and takes the bits after each.
run_result receive_bits(v29_receiver& rx, const std::vector<int16_t>& s) {
    run_result r;
    for (size_t at = 0; at < s.size(); at += 160) {
        int n = static_cast<int>(std::min<size_t>(160, s.size() - at));
        rx.process(&s[at], n);
        if (rx.status() == v29_status::training_succeeded) r.trained = true;
        if (rx.status() == v29_status::training_failed) r.failed = true;
        for (int i = 0; i < rx.bit_count(); ++i) r.bits.push_back((rx.bits()[i / 8] >> (i % 8)) & 1);
        rx.clear_bits();
    }
    return r;
}

// The received bits are the sent ones from the first data bit on.
void expect_bits_equal(const run_result& r, const std::vector<uint8_t>& sent, int rate) {
    ASSERT_TRUE(r.trained);
    ASSERT_FALSE(r.failed);
    // About 2 s of data at the rate, less what the transmitter had not yet sent.
    ASSERT_GT(r.bits.size(), static_cast<size_t>(rate));
    size_t n = std::min(r.bits.size(), sent.size());
    size_t errors = 0, first_error = n;
    for (size_t i = 0; i < n; ++i)
        if (r.bits[i] != sent[i]) {
            ++errors;
            if (first_error == n) first_error = i;
        }
    EXPECT_EQ(errors, 0u) << "first difference at bit " << first_error << " of " << n;
}

class v29_rates : public testing::TestWithParam<int> {};

TEST_P(v29_rates, spandsp_transmitter_clean) {
    int rate = GetParam();
    v29_peer peer(rate);
    std::vector<int16_t> s(800, 0);  // silence before the carrier
    std::vector<int16_t> signal = peer.samples(8000 * 3);
    s.insert(s.end(), signal.begin(), signal.end());
    v29_receiver rx;
    ASSERT_EQ(rx.restart(rate), 0);
    expect_bits_equal(receive_bits(rx, s), peer.sent, rate);
}

TEST_P(v29_rates, spandsp_transmitter_at_30_db_snr) {
    int rate = GetParam();
    v29_peer peer(rate);
    std::vector<int16_t> s = peer.samples(8000 * 3);
    add_noise(s, -44.0f);
    v29_receiver rx;
    rx.restart(rate);
    expect_bits_equal(receive_bits(rx, s), peer.sent, rate);
}

INSTANTIATE_TEST_SUITE_P(rates, v29_rates, testing::Values(9600, 7200, 4800),
                         [](const testing::TestParamInfo<int>& info) { return std::to_string(info.param); });

TEST(v29, carrier_offset_inside_the_range_trains) {
    v29_peer peer(9600);
    std::vector<int16_t> s = shift_frequency(peer.samples(8000 * 3), 12.0);
    log_capture log(log_category::media, 9);
    v29_receiver rx;
    rx.restart(9600);
    run_result r = receive_bits(rx, s);
    EXPECT_TRUE(r.trained) << log.text();
    EXPECT_NE(log.text().find("Coarse carrier frequency 171"), std::string::npos) << log.text();
}

// The coarse estimate measures the drift over about 70 symbols of the
// alternating segment, so it sees offsets up to about 17 Hz; larger ones
// fold back into that range and the equaliser training then fails to
// converge.  Either way a carrier more than 20 Hz off never trains.
TEST(v29, carrier_offset_beyond_the_range_fails_training) {
    for (double hz : {-35.0, -25.0, 25.0, 35.0}) {
        SCOPED_TRACE(hz);
        v29_peer peer(9600);
        std::vector<int16_t> s = shift_frequency(peer.samples(8000 * 2), hz);
        log_capture log(log_category::media, 9);
        v29_receiver rx;
        rx.restart(9600);
        run_result r = receive_bits(rx, s);
        EXPECT_FALSE(r.trained);
        EXPECT_TRUE(r.failed);
        EXPECT_TRUE(r.bits.empty());
        EXPECT_NE(log.text().find("Training failed ("), std::string::npos) << log.text();
        EXPECT_NE(log.text().find("V28 status TRAINING_FAILED"), std::string::npos);
    }
}

// Joining the alternating segment late leaves a short span to measure, wide
// enough to see 35 Hz: the coarse estimate lies outside 1680 to 1720 Hz.
TEST(v29, coarse_frequency_outside_the_range_fails_the_sequence) {
    for (double hz : {-35.0, 35.0}) {
        SCOPED_TRACE(hz);
        v29_peer peer(9600);
        std::vector<int16_t> all = shift_frequency(peer.samples(8000 * 2), hz);
        // The 48 symbols of silence and 72 of the 128 of the alternation
        // skipped: the settling takes 60, the search the few left.
        std::vector<int16_t> s(all.begin() + 400, all.end());
        log_capture log(log_category::media, 9);
        v29_receiver rx;
        rx.restart(9600);
        run_result r = receive_bits(rx, s);
        EXPECT_TRUE(r.failed);
        EXPECT_NE(log.text().find("Training failed (sequence failed)"), std::string::npos) << log.text();
    }
}

// The far end owns every sample: one that raises its level by 20 dB once the
// receiver has fixed its gain drives the carrier loop's error far past
// anything a line gives.  The loop stays inside the range that training
// accepts (its step would otherwise overflow), and the training fails.
TEST(v29, a_level_jump_after_the_gain_is_fixed_fails_training) {
    for (int rate : {9600, 7200, 4800}) {
        SCOPED_TRACE(rate);
        v29_peer peer(rate);
        v29_tx_power(peer.tx, -24.0f);
        std::vector<int16_t> s = peer.samples(8000);
        for (size_t i = 600; i < s.size(); ++i) s[i] = static_cast<int16_t>(std::clamp(s[i] * 10, -32768, 32767));
        v29_receiver rx;
        rx.restart(rate);
        run_result r = receive_bits(rx, s);
        EXPECT_TRUE(r.failed);
        EXPECT_FALSE(r.trained);
        EXPECT_TRUE(r.bits.empty());
    }
}

TEST(v29, restart_with_an_invalid_rate_changes_nothing) {
    v29_receiver rx;
    rx.restart(4800);
    EXPECT_EQ(rx.restart(2400), 2400);
    EXPECT_EQ(rx.bit_rate(), 4800);
}

TEST(v29, weak_signal_never_raises_the_carrier) {
    v29_peer peer(9600);
    std::vector<int16_t> s = peer.samples(8000);
    for (int16_t& x : s) x = static_cast<int16_t>(x / 40);  // about -46 dBm0
    log_capture log(log_category::media, 9);
    v29_receiver rx;
    rx.restart(9600);
    receive_bits(rx, s);
    EXPECT_EQ(log.text().find("CARRIER_UP"), std::string::npos) << log.text();
}

TEST(v29, carrier_loss_after_training_and_a_second_burst) {
    v29_receiver rx;
    rx.restart(7200);
    for (int burst = 0; burst < 2; ++burst) {
        SCOPED_TRACE(burst);
        v29_peer peer(7200);
        run_result r = receive_bits(rx, peer.samples(8000 * 2));
        expect_bits_equal(r, peer.sent, 7200);
        // Silence: carrier down after the power has fallen, 60 samples on.
        std::vector<int16_t> quiet(400, 0);
        int down_at = -1;
        for (size_t i = 0; i < quiet.size(); ++i) {
            rx.process(&quiet[i], 1);
            if (rx.status() == v29_status::carrier_down) {
                down_at = static_cast<int>(i);
                break;
            }
        }
        EXPECT_GE(down_at, 60);
        EXPECT_LT(down_at, 200);
        rx.clear_bits();
    }
}

TEST(v29, bits_not_taken_overflow_the_buffer) {
    v29_peer peer(9600);
    std::vector<int16_t> s = peer.samples(8000 * 2);
    log_capture log(log_category::media, 0);
    v29_receiver rx;
    rx.restart(9600);
    rx.process(s.data(), static_cast<int>(s.size()));
    EXPECT_EQ(rx.bit_count(), v29_receiver::bit_capacity);
    EXPECT_NE(log.text().find("V29 buffer overflow"), std::string::npos);
}

}  // namespace
