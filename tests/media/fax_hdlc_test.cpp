// HDLC frames and the V.21 channel: the FCS and its repair against the
// literal search over every flip, the transmit bit text, and frames sent by
// spandsp's HDLC transmitter and V.21 modulator (with and without flipped
// bits and noise) decoded by our receiver.
#include <gtest/gtest.h>

extern "C" {
#include <spandsp.h>
}

#include <random>
#include <string>
#include <vector>

#include "media/fax/hdlc.h"
#include "media/fax/tone.h"
#include "media/fax/v21_modem.h"
#include "tests/log_capture.h"
#include "tests/media/fax_test_util.h"

namespace {


// The first octet is fixed at 0xFF and only the others come from the generator, so length 1 is
// just that octet. Each test seeds its own generator with a constant, which makes every run build
// the same frames.
str random_frame(std::mt19937& rng, int length) {
    str s;
    s.append(static_cast<char>(0xFF));
    for (int i = 1; i < length; ++i) s.append(static_cast<char>(rng() & 0xFF));
    return s;
}

// Bits are numbered in sending order, least significant bit of the first octet first: bit 30 is
// bit 6 of octet 3. The change is an XOR in place, so a second call with the same number undoes
// the first.
void flip_bit(str& s, int bit) {
    s.set_at(bit / 8, static_cast<uint8_t>(s.at(bit / 8) ^ (1 << (bit % 8))));
}

// The repair as a literal search: every single bit, then every ordered pair.
bool reference_repair(str& frame) {
    if (hdlc_check_fcs(frame)) return true;
    int bits = frame.length() * 8;
    for (int k = 0; k < bits; ++k) {
        flip_bit(frame, k);
        if (hdlc_check_fcs(frame)) return true;
        // Taking the flip back makes the next trial start from the frame as received, and leaves
        // the frame unchanged when the whole search fails.
        flip_bit(frame, k);
    }
    // Each pair is tried in both orders, but the first hit has its lower bit in i: a match {3, 9}
    // is found at i = 3, j = 9, long before i = 9.
    for (int i = 0; i < bits; ++i)
        for (int j = 0; j < bits; ++j) {
            // Flipping one bit twice would only test the damaged frame again.
            if (i == j) continue;
            flip_bit(frame, i);
            flip_bit(frame, j);
            if (hdlc_check_fcs(frame)) return true;
            flip_bit(frame, i);
            flip_bit(frame, j);
        }
    return false;
}

TEST(hdlc, fcs_matches_spandsp) {
    std::mt19937 rng(7);
    for (int length : {1, 3, 5, 20, 100}) {
        str frame = random_frame(rng, length);
        str ours = frame;
        hdlc_add_fcs(ours);
        std::vector<uint8_t> theirs(frame.view().begin(), frame.view().end());
        // crc_itu16_append writes the two FCS octets behind the length it is given and returns the
        // new length, so the room has to be there before the call.
        theirs.resize(theirs.size() + 2);
        int n = crc_itu16_append(theirs.data(), frame.length());
        ASSERT_EQ(n, ours.length());
        EXPECT_EQ(std::string(ours.view()), std::string(theirs.begin(), theirs.end()));
        EXPECT_TRUE(hdlc_check_fcs(ours));
    }
}

// The syndrome search picks the same flip as the literal one, for frames
// with one, two and three flipped bits.
TEST(hdlc, repair_takes_the_first_flip_of_the_literal_search) {
    std::mt19937 rng(11);
    int repaired[4] = {};
    for (int round = 0; round < 300; ++round) {
        // Frames of 3 to 14 octets become at most 16 with the FCS. That is 128 bits, so the
        // literal search stays near 16000 pairs a round.
        int length = 3 + static_cast<int>(rng() % 12);
        str good = random_frame(rng, length);
        hdlc_add_fcs(good);
        int flips = 1 + round % 3;
        str damaged = good;
        // The positions are drawn independently, so one bit can be hit twice and end up undamaged.
        // The frame then has fewer wrong bits than `flips`, which a repair of up to two bits still
        // covers.
        for (int f = 0; f < flips; ++f) flip_bit(damaged, static_cast<int>(rng() % (damaged.length() * 8)));
        str ours = damaged, reference = damaged;
        bool ok = hdlc_repair_frame(ours);
        bool ref_ok = reference_repair(reference);
        ASSERT_EQ(ok, ref_ok) << "round " << round;
        EXPECT_EQ(ours, reference) << "round " << round;
        // Three wrong bits may or may not lie within two flips of some frame with a valid FCS. For
        // those rounds the test only asks that both searches agree, on the outcome and on the
        // resulting octets.
        if (flips < 3) {
            EXPECT_TRUE(ok);
        }
        if (ok) ++repaired[flips];
    }
    // 300 rounds cycle through one, two and three flips, so each count gets 100 rounds, and every
    // round with one or two must be repaired.
    EXPECT_EQ(repaired[1], 100);
    EXPECT_EQ(repaired[2], 100);
}

TEST(hdlc, repair_of_long_noise_stays_bounded) {
    std::mt19937 rng(3);
    str noise = random_frame(rng, hdlc_max_frame);
    str copy = noise;
    (void)hdlc_repair_frame(copy);  // 4096 bits: a sort, not 16 million CRC passes
    str longer = random_frame(rng, hdlc_max_frame + 1);
    str before = longer;
    // Random octets can carry a matching FCS by chance, and such a frame needs no repair.
    // Otherwise a frame one octet over the bound must be refused and left as it was.
    if (!hdlc_check_fcs(longer)) {
        EXPECT_FALSE(hdlc_repair_frame(longer));
        EXPECT_EQ(longer, before);
    }
}

TEST(hdlc, send_frame_bit_text) {
    str bits;
    hdlc_send_frame(bits, octets_of({0xFF, 0x13, 0x80}));
    std::string t(bits.view());
    std::string flag = "01111110";
    // The 44 opening flags take 352 bits, so the first bit of the frame body is at index 352.
    for (int i = 0; i < 44; ++i) ASSERT_EQ(t.substr(8 * i, 8), flag) << i;
    EXPECT_NE(t.substr(352, 8), flag);
    // The checks below cut 26 bits off the end, three flags and "00". A shorter text would make
    // the unsigned subtraction wrap.
    ASSERT_GE(t.size(), 352u + 26);
    EXPECT_EQ(t.substr(t.size() - 26), flag + flag + flag + "00");
    // 0xFF least significant bit first: five 1 bits, a stuffed 0, three 1s.
    EXPECT_EQ(t.substr(352, 9), "111110111");
    // Unstuffed, the body is the frame and its FCS.
    std::string body = t.substr(352, t.size() - 352 - 26), plain;
    // This undoes the stuffing: after five 1 bits in a row the next bit has to be 0 and is
    // dropped, and the count starts again. The count runs on across octet boundaries, as it does
    // in the sender.
    int ones = 0;
    for (char c : body) {
        if (ones == 5) {
            EXPECT_EQ(c, '0');
            ones = 0;
            continue;
        }
        plain += c;
        ones = c == '1' ? ones + 1 : 0;
    }
    str expected = octets_of({0xFF, 0x13, 0x80});
    hdlc_add_fcs(expected);
    ASSERT_EQ(plain.size(), static_cast<size_t>(expected.length() * 8));
    for (int i = 0; i < expected.length(); ++i)
        for (int k = 0; k < 8; ++k) EXPECT_EQ(plain[8 * i + k] == '1', ((expected.at(i) >> k) & 1) == 1);

    str two;
    hdlc_send_two_frames(two, octets_of({0xFF, 0x13}), octets_of({0xFF, 0x03}));
    EXPECT_NE(std::string(two.view()).find(flag + flag + flag + flag + flag + flag + flag), std::string::npos);
}

TEST(hdlc, reverse_bits) {
    EXPECT_EQ(reverse_bits(0x01), 0x80);
    // 0x35 is 00110101, which read backwards is 10101100, or 0xAC.
    EXPECT_EQ(reverse_bits(0x35), 0xAC);
    EXPECT_EQ(reverse_bits(0xFF), 0xFF);
}

TEST(tone, sine_table_and_steps) {
    EXPECT_EQ(dds_phase_step(8000), 0u);  // a full turn per sample
    // A full turn is 2^32, so 2000 Hz at 8000 samples a second is a quarter of it. The full turn
    // for 8000 Hz does not fit in 32 bits and wraps to 0.
    EXPECT_EQ(dds_phase_step(2000), 0x40000000u);
    EXPECT_EQ(dds_sine(0), 201);          // 32768 sin(2 pi 0.5 / 512)
    // The table entries sit half a step off the exact angles, so the peak is 32768 cos(pi / 512),
    // about 32767.4, and the value never reaches 32768, which would overflow 16 bits.
    EXPECT_EQ(dds_sine(0x40000000u), 32767);
    EXPECT_EQ(dds_sine(0xC0000000u), -32767);
    uint32_t phase = 0;
    dds_pair p = dds_complex(phase, 0x40000000u);
    EXPECT_EQ(p.cosine, 32767);
    // The pair is read at the old phase, where the cosine is at its peak, and only then does the
    // phase move on by the step.
    EXPECT_EQ(phase, 0x40000000u);
    power_meter m;
    // Each update moves the meter a sixteenth of the way to the square of the sample: from 0
    // towards 1000000 that is 62500.
    EXPECT_EQ(power_meter_update(m, 1000), 62500);
    EXPECT_EQ(power_meter_update(m, -32768), 62500 + ((1073741824 - 62500) >> 4));
}

// Counts zero crossings to measure a tone's frequency over n samples.
double frequency_of(const std::vector<int16_t>& s, size_t from, size_t n) {
    int crossings = 0;
    for (size_t i = from + 1; i < from + n; ++i)
        if ((s[i - 1] < 0) != (s[i] < 0)) ++crossings;
    // A cycle has two sign changes, hence the division by 2. One crossing more or less shifts the
    // result by 4000 / n Hz, about 0.15 Hz over the CED measured below.
    return crossings / 2.0 * 8000.0 / static_cast<double>(n);
}

TEST(v21, transmit_queue) {
    v21_modem m;
    EXPECT_TRUE(m.idle());
    for (int i = 0; i < 100; ++i) ASSERT_EQ(m.next_sample(), 0);
    m.queue_silence();
    m.queue_ced();
    m.queue_silence();
    std::vector<int16_t> s;
    // 301 + 991 + 301 symbol periods of 80/3 samples.
    for (int i = 0; i < (301 + 991 + 301) * 80 / 3 + 100; ++i) s.push_back(m.next_sample());
    size_t ced_start = 301 * 80 / 3 + 2, ced_end = (301 + 991) * 80 / 3 - 2;
    // The margin of 30 samples is a little more than one symbol period (80/3 samples), so the test
    // does not depend on the exact sample where the tone starts or stops.
    for (size_t i = 0; i < ced_start - 30; ++i) ASSERT_EQ(s[i], 0) << i;
    EXPECT_NEAR(frequency_of(s, ced_start, ced_end - ced_start), 2100, 2);
    int peak = 0;
    for (size_t i = ced_start; i < ced_end; ++i) peak = std::max(peak, std::abs(int{s[i]}));
    EXPECT_EQ(peak, 4554);  // (-32767 * 4554) >> 15 rounds down
    for (size_t i = ced_end + 30; i < s.size(); ++i) ASSERT_EQ(s[i], 0) << i;
    EXPECT_TRUE(m.idle());
}

// Feeds samples and collects the frames the receiver delivers.
std::vector<str> receive_frames(v21_modem& rx, const std::vector<int16_t>& samples) {
    std::vector<str> frames;
    for (int16_t x : samples) {
        rx.receive_sample(x);
        // The receiver is asked after every sample, so a frame is taken as soon as it is complete,
        // before later samples are fed in.
        if (rx.frame_ready()) frames.push_back(rx.take_frame());
    }
    return frames;
}

TEST(v21, our_transmitter_to_our_receiver) {
    v21_modem tx, rx;
    str frame = octets_of({0xFF, 0x13, 0x80, 0x00, 0xEE, 0xF8, 0x80, 0x80, 0x91, 0x80, 0x80, 0x80, 0x18});
    hdlc_send_frame(tx.transmit_queue(), frame);
    std::vector<int16_t> s;
    while (!tx.idle()) s.push_back(tx.next_sample());
    // Another 400 samples, 15 symbol periods, give the receiver time to finish the end of the
    // frame after the transmit queue has run empty.
    for (int i = 0; i < 400; ++i) s.push_back(tx.next_sample());
    std::vector<str> got = receive_frames(rx, s);
    ASSERT_EQ(got.size(), 1u);
    str expected = frame;
    hdlc_add_fcs(expected);
    EXPECT_EQ(got[0], expected);
}

// spandsp's V.21 channel 2 modulator fed by a bit source.
struct spandsp_v21 {
    std::string bits;  // '0' and '1'
    size_t next = 0;
    // This pointer also selects the bit source: while it is null get_bit reads `bits`, and once
    // start_hdlc has set it the HDLC transmitter supplies every bit.
    hdlc_tx_state_t* hdlc = nullptr;
    fsk_tx_state_t* fsk = nullptr;
    std::vector<str> frames;  // for the HDLC transmitter, one at each underflow
    size_t next_frame = 0;

    // spandsp's HDLC transmitter takes one frame at a time.
    static void underflow(void* user) {
        auto* self = static_cast<spandsp_v21*>(user);
        // After the last frame nothing more is handed over, so each frame in the list is sent
        // once.
        if (self->next_frame >= self->frames.size()) return;
        const str& f = self->frames[self->next_frame++];
        hdlc_tx_frame(self->hdlc, reinterpret_cast<const uint8_t*>(f.c_str()), static_cast<size_t>(f.length()));
    }
    void start_hdlc(const std::vector<str>& list) {
        frames = list;
        // The arguments ask for the 16-bit FCS, two flags between frames and whole frames rather
        // than pieces. spandsp appends the FCS itself, so the frames in the list come without one.
        hdlc = hdlc_tx_init(nullptr, false, 2, false, underflow, this);
        hdlc_tx_flags(hdlc, 40);
    }

    static int get_bit(void* user) {
        auto* self = static_cast<spandsp_v21*>(user);
        if (self->hdlc) return hdlc_tx_get_bit(self->hdlc);
        if (self->next < self->bits.size()) return self->bits[self->next++] == '1';
        return 1;  // idle mark
    }
    // The modulator keeps `this` for its callback, so the object must stay at its address for as
    // long as samples are drawn.
    spandsp_v21() { fsk = fsk_tx_init(nullptr, &preset_fsk_specs[FSK_V21CH2], get_bit, this); }
    ~spandsp_v21() {
        fsk_tx_free(fsk);
        if (hdlc) hdlc_tx_free(hdlc);
    }
    std::vector<int16_t> samples(int n, awgn_state_t* noise = nullptr) {
        std::vector<int16_t> s(static_cast<size_t>(n));
        fsk_tx(fsk, s.data(), n);
        if (noise)
            for (int16_t& x : s) x = static_cast<int16_t>(std::clamp(int{x} + awgn(noise), -32768, 32767));
        return s;
    }
};

TEST(v21, frames_from_spandsp_hdlc_transmitter) {
    const std::vector<str> frames = {
        octets_of({0xFF, 0x13, 0x80, 0x00, 0xEE, 0xF8, 0x80, 0x80, 0x91, 0x80, 0x80, 0x80, 0x18}),  // DIS-like
        octets_of({0xFF, 0x13, 0x84}),                                                              // CFR
        octets_of({0xFF, 0x13, 0xFB}),                                                              // DCN
    };
    for (bool noisy : {false, true}) {
        SCOPED_TRACE(noisy ? "20 dB SNR" : "clean");
        spandsp_v21 peer;
        peer.start_hdlc(frames);
        // The modulator's default level is -14 dBm0; noise 20 dB below it.
        awgn_state_t* noise = noisy ? awgn_init_dbm0(nullptr, 1234, -34.0f) : nullptr;
        v21_modem rx;
        // Three seconds are 900 bits at 300 bit/s, enough for the 40 opening flags and the three
        // short frames with their FCS, flags and stuffed bits.
        std::vector<str> got = receive_frames(rx, peer.samples(8000 * 3, noise));
        if (noise) awgn_free(noise);
        ASSERT_EQ(got.size(), frames.size());
        for (size_t i = 0; i < frames.size(); ++i) {
            str expected = frames[i];
            hdlc_add_fcs(expected);
            EXPECT_EQ(got[i], expected) << i;
        }
    }
}

// Bits of a frame with its FCS and some bits flipped, stuffed and framed
// by hand, modulated by spandsp.
std::string framed_bits(str frame_with_fcs) {
    std::string t;
    for (int i = 0; i < 30; ++i) t += "01111110";
    int ones = 0;
    for (int i = 0; i < frame_with_fcs.length(); ++i)
        for (int k = 0; k < 8; ++k) {
            bool one = (frame_with_fcs.at(i) >> k) & 1;
            t += one ? '1' : '0';
            // The count is not reset between octets. 0xFF followed by 0x13 gives 11111 0 111 and
            // then 11, which completes another run of five and needs a second stuffed 0.
            ones = one ? ones + 1 : 0;
            if (ones == 5) {
                t += '0';
                ones = 0;
            }
        }
    for (int i = 0; i < 3; ++i) t += "01111110";
    return t;
}

TEST(v21, flipped_bits_are_repaired_and_logged_as_received) {
    struct flip_case {
        const char* name;
        std::vector<int> bits;
        bool delivered;
    };
    // The frame is 40 bits long: 0 to 23 are data and 24 to 39 the FCS. Bit 12 is therefore in the
    // second octet, and each of the two-bit cases damages one data bit and one FCS bit.
    const flip_case cases[] = {
        {"one bit in the FCS", {30}, true},
        {"one bit in the data", {12}, true},
        {"two bits", {20, 38}, true},
        {"two bits apart", {10, 33}, true},
    };
    log_capture log(log_category::media, 9);
    for (const flip_case& c : cases) {
        SCOPED_TRACE(c.name);
        str frame = octets_of({0xFF, 0x13, 0x84});
        std::vector<uint8_t> buf(frame.view().begin(), frame.view().end());
        buf.resize(5);
        crc_itu16_append(buf.data(), 3);  // spandsp's FCS
        str sent(buf.data(), 5);
        str good = sent;
        // The bits are flipped before stuffing, so the damage can neither imitate a flag nor upset
        // the stuffing; the receiver sees a well-framed frame with a wrong FCS.
        for (int b : c.bits) flip_bit(sent, b);
        spandsp_v21 peer;
        peer.bits = framed_bits(sent);
        v21_modem rx;
        std::vector<str> got = receive_frames(rx, peer.samples(8000 * 2));
        ASSERT_EQ(got.size(), c.delivered ? 1u : 0u);
        EXPECT_EQ(got[0], good);
    }
    EXPECT_NE(log.text().find("Received V.21 HDLC ff1384"), std::string::npos) << log.text();
}

TEST(v21, bad_first_octet_and_unrepairable_frames_are_dropped) {
    log_capture log(log_category::media, 9);
    str fe = octets_of({0xFE, 0x13, 0x84});
    // The FCS is correct for these octets, so it is the first octet, 0xFE instead of 0xFF, that
    // gets the frame dropped. The log reports it with the CRC mismatch text all the same.
    hdlc_add_fcs(fe);
    spandsp_v21 peer;
    peer.bits = framed_bits(fe) + "0111111001111110";  // and two flags in a row
    v21_modem rx;
    EXPECT_TRUE(receive_frames(rx, peer.samples(8000 * 2)).empty());
    EXPECT_NE(log.text().find("V.21 HDLC CRC mismatch fe1384"), std::string::npos) << log.text();
}

TEST(v21, frame_without_end_is_dropped_at_the_bound) {
    log_capture log(log_category::media, 7);
    std::string t;
    for (int i = 0; i < 10; ++i) t += "01111110";
    for (int i = 0; i < 700 * 8; ++i) t += (i % 3 == 0) ? '1' : '0';  // no flag, no abort
    str good = octets_of({0xFF, 0x13, 0x84});
    hdlc_add_fcs(good);
    // A good frame follows the endless one, to show that the receiver finds the next flags and
    // carries on after dropping the first.
    t += framed_bits(good);
    spandsp_v21 peer;
    peer.bits = t;
    v21_modem rx;
    // Nearly 6000 bits at 300 bit/s take about 20 seconds, so 22 seconds reach past the end of the
    // good frame.
    std::vector<str> got = receive_frames(rx, peer.samples(8000 * 22));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], good);
    EXPECT_NE(log.text().find("V.21 HDLC frame longer than 512 octets dropped"), std::string::npos);
}

TEST(v21, carrier_detection_has_hysteresis) {
    // A tone whose power settles between the two levels: never detected
    // when it starts there, kept when it was louder first.
    auto tone = [](double amplitude, int n, uint32_t& phase) {
        std::vector<int16_t> s;
        for (int i = 0; i < n; ++i) {
            // The phase belongs to the caller and runs on between calls, so the louder and the
            // softer tone join without a jump that would disturb the power reading.
            s.push_back(static_cast<int16_t>(amplitude * dds_sine(phase) / 32768.0));
            phase += dds_phase_step(1650);
        }
        return s;
    };
    // The meter measures the half-sample differences: for a 1650 Hz sine
    // of amplitude A, power = (A sin(pi 1650/8000))^2 / 2.
    double per_unit = std::sin(M_PI * 1650 / 8000.0);
    // With per_unit about 0.604 the amplitudes are about 620 and 1048. The test relies on a power
    // of 70000 lying between the level that drops the carrier and the one that raises it, and on
    // 200000 lying above both.
    double middle = std::sqrt(2 * 70000.0) / per_unit, loud = std::sqrt(2 * 200000.0) / per_unit;
    uint32_t phase = 0;
    v21_modem quiet;
    for (int16_t x : tone(middle, 4000, phase)) quiet.receive_sample(x);
    EXPECT_FALSE(quiet.carrier());
    v21_modem rising;
    for (int16_t x : tone(loud, 2000, phase)) rising.receive_sample(x);
    EXPECT_TRUE(rising.carrier());
    for (int16_t x : tone(middle, 4000, phase)) rising.receive_sample(x);
    EXPECT_TRUE(rising.carrier());
}

}  // namespace
