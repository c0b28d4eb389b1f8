// The call-progress tone detector on synthetic tones: a busy cadence
// (480 plus 620 Hz, 500 ms on and off) is detected at its sixth onset after
// a segment of 2 to 8 blocks, a constant 425 Hz after about 3 s, while
// silence, speech-like mixtures and a dial tone (350 plus 440 Hz) never
// are.  Block classes are checked frequency by frequency.
#include "media/tone_detector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "codec_test_support.h"

namespace {

// n samples of the sum of the frequencies (amplitude each), from sample
// `start` on so that segments join without a phase jump.
str tone_samples(const std::vector<double>& hz, int n, double amplitude, int start = 0) {
    std::vector<int16_t> v(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        double s = 0;
        for (double f : hz) s += amplitude * std::sin(2 * M_PI * f * (start + i) / 8000);
        v[static_cast<size_t>(i)] = static_cast<int16_t>(s);
    }
    return samples_str(v);
}

struct tone_detection : ::testing::Test {
    tone_detector d;
    void SetUp() override {
        server_setting("tone_gain", "256");
        server_setting("tone_thres", "50");
        server_setting("tone_repeat", "5");
        d.reset();
    }
    // Feeds in 20 ms pieces, as packets arrive; the block count at which
    // `detected` became set, or -1.
    int feed_until_detected(const str& audio) {
        for (int at = 0; at < audio.length(); at += 320) {
            d.feed(audio.substr(at, 320));
            if (d.detected) return (at + 320) / 1280;
        }
        return -1;
    }
};

}  // namespace

TEST_F(tone_detection, blocks_are_classed_by_their_frequencies) {
    struct class_case {
        std::vector<double> hz;
        char expected;
    };
    const class_case cases[] = {
        {{350}, '0'}, {{400}, '1'}, {{425}, '2'}, {{440}, '3'}, {{450}, '4'},
        {{480, 620}, 'd'}, {{350, 440}, 'n'}, {{350, 1000}, '0'}, {{1000}, 's'}, {{}, 's'},
    };
    d.buffer.resize(tone_detector::block_samples);
    for (const class_case& c : cases) {
        str block = tone_samples(c.hz, tone_detector::block_samples, 4000);
        for (int i = 0; i < tone_detector::block_samples; ++i) {
            int16_t s;
            memcpy(&s, block.c_str() + 2 * i, 2);
            d.buffer[static_cast<size_t>(i)] = s;
        }
        EXPECT_EQ(d.classify(), c.expected) << (c.hz.empty() ? 0 : c.hz[0]);
    }
}

// 500 ms on, 500 ms off: 6 or 7 blocks per segment; the sixth onset after
// the first full segment sets the flag (the first onset follows silence of
// an unknown length and does not count).
TEST_F(tone_detection, a_busy_cadence_is_detected_at_its_sixth_counted_onset) {
    str audio;
    for (int cycle = 0; cycle < 10; ++cycle) {
        audio += tone_samples({480, 620}, 4000, 4000, cycle * 8000);
        audio += str(static_cast<unsigned char>(0), 8000);
    }
    int block = feed_until_detected(audio);
    EXPECT_TRUE(d.detected);
    // Onsets at 1 s, 2 s ... 6 s count (after an off segment of 6-7 blocks):
    // the flag comes with the onset at about 6 s, block 75.
    EXPECT_GE(block, 74);
    EXPECT_LE(block, 77);
}

TEST_F(tone_detection, a_constant_tone_is_detected_after_about_3_s) {
    int block = feed_until_detected(tone_samples({425}, 8000 * 5, 4000));
    EXPECT_EQ(block, 38);  // the first block starts the run at 1; the 38th exceeds 37
    // Once detected, nothing changes any more.
    tone_detector copy = d;
    d.feed(str(static_cast<unsigned char>(0), 1280));
    EXPECT_EQ(d.fill, copy.fill);
}

TEST_F(tone_detection, silence_a_dial_tone_and_irregular_tones_never_are) {
    EXPECT_EQ(feed_until_detected(str(static_cast<unsigned char>(0), 2 * 8000 * 10)), -1);
    EXPECT_EQ(feed_until_detected(tone_samples({350, 440}, 8000 * 10, 4000)), -1);
    // A tone switching every 80 ms (one block): segments too short to count.
    str audio;
    for (int k = 0; k < 100; ++k)
        audio += k % 2 ? str(static_cast<unsigned char>(0), 1280) : tone_samples({480, 620}, 640, 4000, 640 * k);
    EXPECT_EQ(feed_until_detected(audio), -1);
}
