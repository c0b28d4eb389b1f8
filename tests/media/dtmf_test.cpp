// DTMF detection against tones made by sox, the block rules of the
// collector, and the tone generator against a sine model and sox's
// spectrum.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "codec_test_support.h"
#include "media/dtmf_detector.h"
#include "media/tone_generator.h"
#include "tests/run_command.h"

namespace {

bool dtmf_have_sox() { return system("command -v sox >/dev/null 2>&1") == 0; }

// 16-bit samples at 8 kHz that sox synthesises: `effects` follow "synth".
std::vector<int16_t> dtmf_sox_samples(const std::string& synth) {
    std::string out = scratch("dtmf_sox.raw");
    int status = 0;
    run_command("sox -n -r 8000 -b 16 -e signed-integer -c 1 -t raw " + out + " synth " + synth + " 2>&1", &status);
    EXPECT_EQ(status, 0) << synth;
    return samples_of_file(out);
}

std::vector<int16_t> dtmf_sine(double hz, int count, double amplitude, int start = 0) {
    std::vector<int16_t> v(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        v[static_cast<size_t>(i)] =
            static_cast<int16_t>(std::lround(amplitude * std::sin(2 * M_PI * hz * (start + i) / 8000.0)));
    return v;
}

std::vector<int16_t> dtmf_mix(const std::vector<int16_t>& a, const std::vector<int16_t>& b) {
    std::vector<int16_t> v(a);
    for (size_t i = 0; i < v.size() && i < b.size(); ++i) v[i] = static_cast<int16_t>(v[i] + b[i]);
    return v;
}

// Feeds in 10 ms pieces, as the RTP thread does.
std::string dtmf_detect(dtmf_detector& d, const std::vector<int16_t>& samples) {
    for (size_t at = 0; at < samples.size(); at += 80) {
        size_t n = std::min<size_t>(80, samples.size() - at);
        feed_dtmf_detector(d, str(samples.data() + at, static_cast<int>(n * 2)));
    }
    return std::string(d.take_digits().view());
}

class dtmf_detection : public ::testing::Test {
protected:
    void SetUp() override { server_setting("dtmf_gain", "512"); }
};

constexpr double dtmf_rows[4] = {697, 770, 852, 941};
constexpr double dtmf_columns[4] = {1209, 1336, 1477, 1633};
constexpr char dtmf_keys[4][5] = {"123A", "456B", "789C", "*0#D"};

// Every keypad digit as sox makes it (200 ms, both tones at -10 dBFS, then
// 100 ms of silence): the digit once, then ' ' when it stops.
TEST_F(dtmf_detection, sox_dual_tones_give_every_keypad_digit) {
    if (!dtmf_have_sox()) GTEST_SKIP() << "sox is not installed";
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            char synth[128];
            snprintf(synth, sizeof synth, "0.2 sine %g sine %g channels 1 vol 0.6 pad 0 0.1", dtmf_rows[r],
                     dtmf_columns[c]);
            dtmf_detector d;
            std::string expect = std::string(1, dtmf_keys[r][c]) + " ";
            EXPECT_EQ(dtmf_detect(d, dtmf_sox_samples(synth)), expect) << synth;
        }
}

// The fax calling tone alone is 'F'; with any other frequency above a tenth
// of the strongest energy it is unclear.
TEST_F(dtmf_detection, fax_calling_tone) {
    if (!dtmf_have_sox()) GTEST_SKIP() << "sox is not installed";
    dtmf_detector d;
    EXPECT_EQ(dtmf_detect(d, dtmf_sox_samples("0.5 sine 1100 vol 0.5 pad 0 0.1")), "F ");

    dtmf_detector mixed;
    auto tone = dtmf_mix(dtmf_sine(1100, 160, 6000), dtmf_sine(1336, 160, 6000));
    std::copy(tone.begin(), tone.end(), mixed.samples.begin());
    for (auto& s : mixed.samples) s *= 2;
    EXPECT_EQ(detect_dtmf_block(mixed), '?');
}

// Block results of one 160-sample block each: quiet, a single non-fax tone,
// three frequencies, a row with the fax tone.
TEST_F(dtmf_detection, block_classification_table) {
    struct block_case {
        const char* what;
        std::vector<int16_t> samples;
        char expect;
    };
    const block_case cases[] = {
        {"silence is quiet", std::vector<int16_t>(160, 0), ' '},
        {"a faint hum stays below 50", dtmf_sine(1336, 160, 3), ' '},
        {"one row tone alone is unclear", dtmf_sine(697, 160, 8000), '?'},
        {"three tones are unclear",
         dtmf_mix(dtmf_mix(dtmf_sine(697, 160, 5000), dtmf_sine(1209, 160, 5000)), dtmf_sine(1477, 160, 5000)), '?'},
        {"two rows are unclear", dtmf_mix(dtmf_sine(697, 160, 8000), dtmf_sine(941, 160, 8000)), '?'},
        {"852 + 1209 is 7", dtmf_mix(dtmf_sine(852, 160, 8000), dtmf_sine(1209, 160, 8000)), '7'},
        // No twist test: the column 8 dB below the row still counts, while
        // its energy stays above a tenth of the row's.
        {"strong twist is accepted", dtmf_mix(dtmf_sine(770, 160, 12000), dtmf_sine(1336, 160, 4800)), '5'},
        {"a column 14 dB down is lost", dtmf_mix(dtmf_sine(770, 160, 12000), dtmf_sine(1336, 160, 2400)), '?'},
    };
    for (const auto& c : cases) {
        dtmf_detector d;
        feed_dtmf_detector(d, samples_str(c.samples));
        EXPECT_EQ(d.recent[2], c.expect) << c.what;
    }
}

// The gate in front of the filters: every digit passes with either tone
// 9 dB down and under a 425 Hz tone as strong as each of its tones, and
// is still recognised; sounds outside the tones' band (dial tone, low
// speech, hiss, full-scale alternation) hold no tone, without the filters.
TEST_F(dtmf_detection, the_gate_passes_digits_and_holds_back_other_sounds) {
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            const char key = dtmf_keys[r][c];
            const std::vector<int16_t> variants[] = {
                dtmf_mix(dtmf_sine(dtmf_rows[r], 160, 8000), dtmf_sine(dtmf_columns[c], 160, 2850)),
                dtmf_mix(dtmf_sine(dtmf_rows[r], 160, 2850), dtmf_sine(dtmf_columns[c], 160, 8000)),
                dtmf_mix(dtmf_mix(dtmf_sine(dtmf_rows[r], 160, 6000), dtmf_sine(dtmf_columns[c], 160, 6000)),
                         dtmf_sine(425, 160, 6000, 7)),
            };
            for (const auto& v : variants) {
                dtmf_detector d;
                std::copy(v.begin(), v.end(), d.samples.begin());
                EXPECT_TRUE(dtmf_candidate_block(d.samples)) << key;
                EXPECT_EQ(detect_dtmf_block(d), key);
            }
        }
    }
    std::vector<int16_t> alternating(160);
    for (size_t i = 0; i < alternating.size(); ++i) alternating[i] = i % 2 ? 20000 : -20000;
    std::vector<int16_t> hiss(160);
    uint32_t seed = 12345;
    for (int16_t& x : hiss) {
        seed = seed * 1103515245 + 12345;
        x = static_cast<int16_t>(static_cast<int32_t>(seed >> 16 & 0x3FFF) - 0x2000);
    }
    struct held_case {
        const char* what;
        std::vector<int16_t> samples;
    };
    const held_case held[] = {
        {"dial tone", dtmf_sine(425, 160, 12000)},
        {"low voice", dtmf_mix(dtmf_sine(150, 160, 12000), dtmf_sine(300, 160, 6000))},
        {"a digit under a dial tone four times as strong",
         dtmf_mix(dtmf_mix(dtmf_sine(770, 160, 3000), dtmf_sine(1336, 160, 3000)), dtmf_sine(425, 160, 12000))},
        {"hiss", hiss},
        {"3 kHz", dtmf_sine(3000, 160, 8000)},
        {"full-scale alternation", alternating},
    };
    for (const auto& c : held) {
        dtmf_detector d;
        std::copy(c.samples.begin(), c.samples.end(), d.samples.begin());
        EXPECT_FALSE(dtmf_candidate_block(d.samples)) << c.what;
        EXPECT_EQ(detect_dtmf_block(d), ' ') << c.what;
        EXPECT_EQ(*std::max_element(d.energies.begin(), d.energies.end()), 0) << c.what;
    }
    // Silence passes and the filters call it quiet.
    dtmf_detector quiet;
    EXPECT_TRUE(dtmf_candidate_block(quiet.samples));
    EXPECT_EQ(detect_dtmf_block(quiet), ' ');
}

// The two-block rule: a '5' over two whole blocks is collected once, over
// one block not at all (the quiet after it is collected again); 200 ms
// gives "5 " once released.
TEST_F(dtmf_detection, two_block_rule) {
    auto five = [](int n) { return dtmf_mix(dtmf_sine(770, n, 8000), dtmf_sine(1336, n, 8000)); };
    std::vector<int16_t> quiet(320, 0);
    struct rule_case {
        int tone_samples;
        const char* expect;
    };
    for (const rule_case& c : {rule_case{160, "  "}, rule_case{320, " 5 "}, rule_case{1600, " 5 "}}) {
        dtmf_detector d;
        std::vector<int16_t> v(quiet);
        auto tone = five(c.tone_samples);
        v.insert(v.end(), tone.begin(), tone.end());
        v.insert(v.end(), quiet.begin(), quiet.end());
        EXPECT_EQ(dtmf_detect(d, v), c.expect) << c.tone_samples;
    }
}

TEST_F(dtmf_detection, current_digit_only_while_three_blocks_agree) {
    auto seven = dtmf_mix(dtmf_sine(852, 160, 8000), dtmf_sine(1209, 160, 8000));
    dtmf_detector d;
    EXPECT_EQ(d.current_digit(), '?');
    for (int i = 0; i < 2; ++i) feed_dtmf_detector(d, samples_str(seven));
    EXPECT_EQ(d.current_digit(), '?');
    feed_dtmf_detector(d, samples_str(seven));
    EXPECT_EQ(d.current_digit(), '7');
    feed_dtmf_detector(d, samples_str(std::vector<int16_t>(160, 0)));
    EXPECT_EQ(d.current_digit(), '?');
    d.reset();
    EXPECT_EQ(std::string(d.recent.data(), 3), "???");
    EXPECT_EQ(d.fill, 0);
}

// Samples that do not fill a block wait for the next feed; an odd byte is
// ignored; full-scale input wraps without harm.
TEST_F(dtmf_detection, partial_feeds_and_loud_input) {
    dtmf_detector d;
    feed_dtmf_detector(d, str("\x01\x02\x03", 3));
    EXPECT_EQ(d.fill, 1);
    d.reset();
    std::vector<int16_t> loud(1600);
    for (size_t i = 0; i < loud.size(); ++i) loud[i] = i % 2 ? 32767 : -32768;
    dtmf_detect(d, loud);
    EXPECT_EQ(d.fill, 0);
}

// However the audio is cut into feeds, the detector ends the same: the
// whole blocks of 20 ms packets are gated where they lie, pieces of other
// sizes are copied into the block first.  Every digit, the fax tone, the
// 425 Hz tone, digital silence and full-scale input, cut into pieces of
// several sizes, give the same characters, block results and filter
// energies as a feed of one sample at a time.
TEST_F(dtmf_detection, every_cut_of_the_audio_gives_the_same_result) {
    std::vector<int16_t> audio;
    auto add = [&](const std::vector<int16_t>& v) { audio.insert(audio.end(), v.begin(), v.end()); };
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            add(dtmf_mix(dtmf_sine(dtmf_rows[r], 1600, 7000), dtmf_sine(dtmf_columns[c], 1600, 7000)));
            add(std::vector<int16_t>(800, 0));
        }
    add(dtmf_sine(1100, 2400, 9000));
    add(dtmf_sine(425, 2400, 10362));
    std::vector<int16_t> loud(1600);
    for (size_t i = 0; i < loud.size(); ++i) loud[i] = i % 2 ? 32767 : -32768;
    add(loud);
    add(std::vector<int16_t>(480, 0));
    // Per block that a feed completes last: its result and filter energies.
    struct block_seen {
        char result;
        std::array<int32_t, 9> energies;
        bool operator==(const block_seen&) const = default;
    };
    struct ending {
        std::string digits;
        std::map<size_t, block_seen> blocks;
        int32_t fill;
    };
    auto run = [&](size_t piece, size_t offset) {
        dtmf_detector d;
        ending e;
        for (size_t at = 0; at < audio.size();) {
            size_t n = std::min(at == 0 && offset ? offset : piece, audio.size() - at);
            feed_dtmf_detector(d, str(audio.data() + at, static_cast<int>(n * 2)));
            e.digits += std::string(d.take_digits().view());
            if ((at + n) / 160 > at / 160) e.blocks[(at + n) / 160] = {d.recent[2], d.energies};
            at += n;
        }
        e.fill = d.fill;
        return e;
    };
    const ending one = run(1, 0);
    EXPECT_EQ(one.digits, "1 2 3 A 4 5 6 B 7 8 9 C * 0 # D F ");
    EXPECT_EQ(one.blocks.size(), audio.size() / 160);
    for (size_t piece : {80, 160, 240, 320, 1000})
        for (size_t offset : {0, 1, 80}) {
            SCOPED_TRACE(std::to_string(piece) + " samples a feed, the first " + std::to_string(offset));
            const ending e = run(piece, offset);
            EXPECT_EQ(e.digits, one.digits);
            EXPECT_EQ(e.fill, one.fill);
            for (const auto& [block, seen] : e.blocks) EXPECT_TRUE(seen == one.blocks.at(block)) << block;
        }
}

// The tone tables: 2000·sin(2πki/n), truncated toward zero.
std::vector<int16_t> dtmf_model_tone(int n, int k, int count) {
    std::vector<int16_t> v(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        double x = 2000.0 * std::sin(2 * M_PI * k * (i % n) / n);
        double r = std::round(x);
        v[static_cast<size_t>(i)] = static_cast<int16_t>(std::fabs(x - r) < 1e-6 ? r : std::trunc(x));
    }
    return v;
}

TEST(tone_generator, two_calls_continue_the_model_tone) {
    tone_generator g;
    g.init();
    str first = generate_tone(g, 5);
    str second = generate_tone(g, 5);
    ASSERT_EQ(first.length(), 160);
    auto got = samples_of(first + second);
    auto expect = dtmf_mix(dtmf_model_tone(52, 5, 160), dtmf_model_tone(6, 1, 160));
    EXPECT_EQ(got, expect);
    // A new code starts its tables over.
    auto hash = samples_of(generate_tone(g, 11));
    EXPECT_EQ(hash, dtmf_mix(dtmf_model_tone(17, 2, 80), dtmf_model_tone(65, 12, 80)));
    EXPECT_EQ(g.code, 11);
}

TEST(tone_generator, codes_outside_0_to_11_are_silent) {
    tone_generator g;
    g.init();
    for (int code : {-1, 12, 13, 15, 16, 1000}) {
        str out = generate_tone(g, code);
        ASSERT_EQ(out.length(), 160);
        auto s = samples_of(out);
        EXPECT_TRUE(std::all_of(s.begin(), s.end(), [](int16_t x) { return x == 0; })) << code;
    }
}

// Every generated digit is recognised by the detector.  The generator's
// tones (amplitude 2000 each) sit at the detector's quiet threshold at the
// default gain, so they are fed 12 dB louder, as a phone that sends them
// back at a normal level would.
TEST_F(dtmf_detection, generated_digits_are_detected) {
    const char* names = "0123456789*#";
    for (int code = 0; code < 12; ++code) {
        tone_generator g;
        g.init();
        dtmf_detector d;
        std::vector<int16_t> all;
        for (int i = 0; i < 10; ++i) {
            auto s = samples_of(generate_tone(g, code));
            for (auto& x : s) x = static_cast<int16_t>(x * 4);
            all.insert(all.end(), s.begin(), s.end());
        }
        all.resize(all.size() + 480, 0);
        EXPECT_EQ(dtmf_detect(d, all), std::string(1, names[code]) + " ") << code;
    }
}

// '#' is 941 + 1477 Hz in sox's spectrum: the two strongest peaks.
TEST(tone_generator, hash_spectrum_in_sox) {
    if (!dtmf_have_sox()) GTEST_SKIP() << "sox is not installed";
    tone_generator g;
    g.init();
    str audio;
    for (int i = 0; i < 100; ++i) audio += generate_tone(g, 11);
    std::string raw = scratch("dtmf_hash.raw");
    file_of_bytes(raw, audio.view().data(), static_cast<size_t>(audio.length()));
    int status = 0;
    std::string out = run_command("sox -r 8000 -b 16 -e signed-integer -c 1 -t raw " + raw + " -n stat -freq 2>&1", &status);
    ASSERT_EQ(status, 0) << out;
    std::vector<std::pair<double, double>> bins;
    size_t at = 0;
    while (at < out.size()) {
        size_t end = out.find('\n', at);
        if (end == std::string::npos) end = out.size();
        double f = 0, m = 0;
        if (sscanf(out.substr(at, end - at).c_str(), "%lf %lf", &f, &m) == 2) bins.push_back({f, m});
        at = end + 1;
    }
    ASSERT_GT(bins.size(), 100u);
    // The strongest bin, then the strongest more than 100 Hz away from it.
    auto strongest = [&](double avoid) {
        std::pair<double, double> best{0, -1};
        for (auto& b : bins)
            if (std::fabs(b.first - avoid) > 100 && b.second > best.second) best = b;
        return best.first;
    };
    double a = strongest(-1000);
    double b = strongest(a);
    double low = std::min(a, b), high = std::max(a, b);
    EXPECT_NEAR(low, 941, 10);
    EXPECT_NEAR(high, 1477, 10);
}

}  // namespace
