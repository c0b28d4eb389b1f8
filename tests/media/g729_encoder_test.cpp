// The G.729A encoder's steps against models of what they compute: payload
// sizes, the delay index and its inverse, the parity bit, the LP analysis
// (overflow rescaling, the unstable-filter fallback, agreement with a
// double-precision Levinson recursion), the open-loop pitch on periodic
// signals at three levels, the pulse search on known pulses, the LSP
// quantiser in step with the decoder, and the taming of the pitch gain.
#include "media/g729/g729_encoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "media/g729/g729_channel.h"
#include "media/g729/g729_decoder.h"
#include "media/g729/g729_routines.h"
#include "media/g729/g729_tables.h"

namespace {

str samples_of(const std::vector<int16_t>& x) { return str(x.data(), static_cast<int>(x.size() * 2)); }

// 80 samples make a frame of 10 octets; a remainder is dropped.
TEST(G729Encoder, PayloadLengths) {
    const struct {
        int samples, octets;
    } cases[] = {{0, 0}, {1, 0}, {79, 0}, {80, 10}, {100, 10}, {159, 10}, {160, 20}, {800, 100}};
    for (const auto& c : cases) {
        g729_state record;
        g729_init(record);
        std::vector<int16_t> x(static_cast<size_t>(c.samples), 1000);
        EXPECT_EQ(g729_encode_payload(record, samples_of(x)).length(), c.octets) << c.samples;
    }
    // An odd octet count ends inside a sample: only whole samples count.
    g729_state record;
    g729_init(record);
    EXPECT_EQ(g729_encode_payload(record, str(std::vector<char>(161, 0).data(), 161)).length(), 10);
}

// Silence gives a full frame every 10 ms, which decodes to silence.
TEST(G729Encoder, SilenceStillGivesFrames) {
    g729_state enc, dec;
    g729_init(enc);
    g729_init(dec);
    std::vector<int16_t> zeros(8000, 0);
    str payload = g729_encode_payload(enc, samples_of(zeros));
    ASSERT_EQ(payload.length(), 1000);
    str pcm = g729_decode_payload(dec, payload);
    ASSERT_EQ(pcm.length(), 16000);
    for (int i = 0; i < 8000; ++i) EXPECT_LE(std::abs(reinterpret_cast<const int16_t*>(pcm.c_str())[i]), 4) << i;
}

// The delay index decodes to the delay it encodes, for every delay and
// fraction the closed-loop search can choose.
TEST(G729Encoder, DelayIndexRoundTrip) {
    const struct {
        int T0, frac, index;
    } fixed[] = {{85, 0, 197}, {86, 0, 198}, {143, 0, 255}, {20, -1, 1}, {19, 1, 0}, {84, 1, 195}};
    for (const auto& c : fixed) {
        int t0_min = 0, t0_max = 0;
        EXPECT_EQ(g729_encode_lag(c.T0, c.frac, t0_min, t0_max, true), c.index) << c.T0 << " " << c.frac;
    }
    for (int T0 = 19; T0 <= 143; ++T0)
        for (int frac = -1; frac <= 1; ++frac) {
            if ((T0 > 84 && frac != 0) || (T0 == 19 && frac != 1)) continue;
            int t0_min = 0, t0_max = 0;
            int index = g729_encode_lag(T0, frac, t0_min, t0_max, true);
            ASSERT_GE(index, 0);
            ASSERT_LE(index, 255);
            int16_t dT0 = 0, dfrac = 0;
            g729_decode_lag(index, true, dT0, dfrac);
            ASSERT_EQ(dT0, T0);
            ASSERT_EQ(dfrac, frac);
            // The second subframe's range: 10 delays around T0 within 20 ...
            // 143, each with three fractions coded in 0 ... 31.
            EXPECT_EQ(t0_max - t0_min, 9);
            EXPECT_GE(t0_min, 20);
            EXPECT_LE(t0_max, 143);
            for (int T2 = t0_min; T2 <= t0_max; ++T2)
                for (int f2 = -1; f2 <= 1; ++f2) {
                    int lo = t0_min, hi = t0_max;
                    int index2 = g729_encode_lag(T2, f2, lo, hi, false);
                    ASSERT_GE(index2, 0);
                    ASSERT_LE(index2, 31);
                    int16_t back = static_cast<int16_t>(T0), back_frac = 0;
                    g729_decode_lag(index2, false, back, back_frac);
                    ASSERT_EQ(back, T2) << T0 << " " << index2;
                    ASSERT_EQ(back_frac, f2) << T0 << " " << index2;
                }
        }
}

// The parity bit: 1 plus the number of ones among bits 2 ... 7, modulo 2.
TEST(G729Encoder, PitchParity) {
    EXPECT_EQ(g729_pitch_parity(0), 1);
    EXPECT_EQ(g729_pitch_parity(4), 0);
    EXPECT_EQ(g729_pitch_parity(255), 1);
    EXPECT_EQ(g729_pitch_parity(3), 1);
    for (int i = 0; i < 256; ++i) EXPECT_EQ(g729_pitch_parity(i), (1 + __builtin_popcount(i & 0xfc)) & 1) << i;
}

// A double-precision Levinson-Durbin recursion on the same correlations.
std::vector<double> levinson_model(const double* r) {
    std::vector<double> a(11, 0), prev(11);
    a[0] = 1;
    double err = r[0];
    for (int i = 1; i <= 10; ++i) {
        double acc = r[i];
        for (int j = 1; j < i; ++j) acc += a[j] * r[i - j];
        double k = -acc / err;
        prev = a;
        for (int j = 1; j < i; ++j) a[j] = prev[j] + k * prev[i - j];
        a[i] = k;
        err *= 1 - k * k;
    }
    return a;
}

TEST(G729Encoder, LpAnalysis) {
    g729_state record;
    g729_init(record);
    std::mt19937 rng(31);
    // An AR(2) signal: the recursion agrees with the model on its windowed
    // correlations, and the filter becomes the last stable one.
    for (int t = 0; t < 50; ++t) {
        std::vector<int16_t> x(240);
        double y1 = 0, y2 = 0, c = 1.6 * std::cos(0.3 + 0.05 * t);
        for (int16_t& v : x) {
            double y = c * y1 - 0.8 * y2 + static_cast<double>(static_cast<int>(rng() % 2001) - 1000);
            y2 = y1;
            y1 = y;
            v = static_cast<int16_t>(std::lround(std::fmax(-32768, std::fmin(32767, y))));
        }
        int16_t r_h[11], r_l[11], A[11], rc[10];
        g729_autocorrelation(x.data(), r_h, r_l);
        g729_lag_window(r_h, r_l);
        double r[11];
        for (int i = 0; i <= 10; ++i) r[i] = r_h[i] * 65536.0 + r_l[i] * 2.0;
        g729_levinson(r_h, r_l, A, rc);
        std::vector<double> model = levinson_model(r);
        for (int i = 1; i <= 10; ++i) EXPECT_NEAR(A[i], 4096 * model[i], 3) << t << " " << i;
        EXPECT_EQ(0, memcmp(record.old_A, A, sizeof A));
    }
    // A constant signal is fully predictable: |k| reaches 1 and the frame
    // keeps the last stable filter and reflection coefficients.
    int16_t r_h[11], r_l[11], A[11], rc[10];
    for (int i = 0; i <= 10; ++i) {
        r_h[i] = 16384;
        r_l[i] = 0;
    }
    for (int i = 0; i <= 10; ++i) record.old_A[i] = static_cast<int16_t>(i == 0 ? 4096 : 100 + i);
    record.old_rc[0] = 1234;
    record.old_rc[1] = -567;
    g729_levinson(r_h, r_l, A, rc);
    EXPECT_EQ(0, memcmp(record.old_A, A, sizeof A));
    EXPECT_EQ(rc[0], 1234);
    EXPECT_EQ(rc[1], -567);
    EXPECT_EQ(A[3], 103);
}

// A window at full scale overflows the energy and is scaled down until it
// fits: its normalised correlations equal those of the same window a
// quarter as loud.
TEST(G729Encoder, AutocorrelationRescales) {
    std::vector<int16_t> loud(240), quarter(240);
    for (int i = 0; i < 240; ++i) {
        loud[i] = (i / 20) % 2 ? 32764 : -32764;
        quarter[i] = static_cast<int16_t>(loud[i] / 4);
    }
    int16_t h1[11], l1[11], h2[11], l2[11];
    g729_autocorrelation(loud.data(), h1, l1);
    g729_autocorrelation(quarter.data(), h2, l2);
    for (int i = 0; i <= 10; ++i) EXPECT_NEAR(h1[i], h2[i], 2) << i;
    EXPECT_GE(h1[0], 16384);
}

// The open-loop pitch of a train of smooth pulses is its period, at a level
// that overflows the energy, at a normal one and at one that the search
// scales up.
TEST(G729Encoder, OpenLoopPitchOfPulseTrains) {
    for (int period : {21, 30, 45, 57, 77, 100, 131, 140})
        for (int amplitude : {30000, 3000, 40}) {
            std::vector<int16_t> buf(143 + 80, 0);
            for (int centre = static_cast<int>(buf.size()) - 8; centre >= 7; centre -= period)
                for (int k = -7; k <= 7; ++k) {
                    double c = std::cos(M_PI * k / 16);
                    buf[static_cast<size_t>(centre + k)] = static_cast<int16_t>(std::lround(amplitude * c * c));
                }
            int T = g729_open_loop_pitch(buf.data() + 143);
            EXPECT_EQ(T, period) << period << " at " << amplitude;
        }
}

// With a unit impulse response the pulse search sees the target itself:
// four pulses of the codebook's tracks come back at their positions with
// their signs.
TEST(G729Encoder, PulseSearchFindsKnownPulses) {
    const struct {
        int pos[4];
        bool positive[4];
    } cases[] = {
        {{0, 1, 2, 3}, {true, true, true, true}},
        {{35, 36, 37, 39}, {false, true, false, true}},
        {{10, 21, 32, 4}, {true, false, false, false}},
        {{25, 6, 17, 38}, {false, false, true, true}},
    };
    for (const auto& c : cases) {
        int16_t xn[40] = {}, h[40] = {4096}, code[40], y2[40], signs;
        for (int k = 0; k < 4; ++k) xn[c.pos[k]] = static_cast<int16_t>(c.positive[k] ? 2000 : -2000);
        int index = g729_algebraic_search(xn, h, 60, 3277, code, y2, signs);
        int16_t expected_code[40];
        g729_decode_pulses(signs, index, expected_code);
        for (int i = 0; i < 40; ++i) EXPECT_EQ(code[i], expected_code[i]) << i;
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(code[c.pos[k]], c.positive[k] ? 8191 : -8192) << c.pos[k];
            EXPECT_EQ((signs >> k) & 1, c.positive[k] ? 1 : 0) << k;
        }
        // y2 is the code through h (Q12 of a Q13 pulse: pulse / 2 ... here
        // h[0] = 1.0, so y2 = code).
        for (int i = 0; i < 40; ++i) EXPECT_EQ(y2[i], code[i] == 0 ? 0 : code[i] > 0 ? 4096 : -4096) << i;
    }
}

// The quantised LSPs that the encoder keeps are what the decoder rebuilds
// from the two parameter words, frame after frame.
TEST(G729Encoder, LspQuantiserInStepWithDecoder) {
    g729_state enc, dec;
    g729_init(enc);
    g729_init(dec);
    std::mt19937 rng(37);
    double total = 0;
    int count = 0;
    for (int t = 0; t < 500; ++t) {
        int16_t lsf[10], lsp[10], lsp_q[10], words[2], decoded[10];
        for (int i = 0; i < 10; ++i)
            lsf[i] = static_cast<int16_t>((i + 1) * 2339 + static_cast<int>(rng() % 1201) - 600);
        g729_lsf_to_lsp(lsf, lsp);
        g729_current_state = &enc;
        g729_lsp_quantise(lsp, lsp_q, words);
        g729_current_state = &dec;
        g729_decode_lsp(words, decoded);
        ASSERT_EQ(0, memcmp(lsp_q, decoded, sizeof decoded)) << t;
        for (int i = 0; i < 10; ++i) {
            total += std::fabs(std::acos(lsp_q[i] / 32768.0) - lsf[i] / 8192.0);
            ++count;
        }
    }
    // And they follow the input: mean LSF error below 0.03 rad.
    EXPECT_LT(total / count, 0.03);
}

// Taming: the test fires when a subframe that the delay reaches has too
// large an error; the update shifts in the largest propagated error.
TEST(G729Encoder, Taming) {
    g729_state record;
    g729_init(record);
    EXPECT_FALSE(g729_taming_test(60, 0));
    const struct {
        int zone, T0, frac;
        bool fires;
    } cases[] = {
        {0, 20, 0, true},  {0, 30, 1, true},  {1, 20, 0, false},  {1, 31, 1, true},  {1, 32, 0, true},
        {1, 89, 0, true},  {1, 129, 0, true}, {1, 130, 0, false}, {2, 91, 0, true},  {2, 72, 0, true},
        {2, 71, 0, false}, {3, 143, 1, true}, {3, 111, 0, false}, {3, 112, 0, true}, {0, 143, 0, false},
    };
    for (const auto& c : cases) {
        g729_taming_init();
        record.L_exc_err[c.zone] = 983040001;
        EXPECT_EQ(g729_taming_test(c.T0, c.frac), c.fires) << c.zone << " " << c.T0 << " " << c.frac;
    }
    g729_taming_init();
    record.L_exc_err[1] = 0x40000;
    g729_taming_update(16384, 60);  // reaches subframes 0 and 1; gain 1.0
    EXPECT_EQ(record.L_exc_err[0], 0x4000 + 0x40000);
    EXPECT_EQ(record.L_exc_err[2], 0x40000);
    g729_taming_update(8192, 30);  // repeats this subframe: the worse of once and twice through 0.5
    EXPECT_EQ(record.L_exc_err[0], 0x4000 + (0x4000 + 0x40000) / 2);
}

// With taming, no pitch gain of 1.0 or more is chosen; a zero or negative
// denominator of the optimal gains gives a frame all the same.
TEST(G729Encoder, GainQuantiserLimits) {
    g729_state record;
    g729_init(record);
    std::mt19937 rng(41);
    int16_t code[40] = {};
    code[3] = 8191;
    code[17] = -8192;
    code[24] = 8191;
    code[36] = -8192;
    for (int t = 0; t < 5000; ++t) {
        int16_t g_coeff[5], exp_coeff[5];
        for (int i = 0; i < 5; ++i) {
            g_coeff[i] = static_cast<int16_t>(rng());
            exp_coeff[i] = static_cast<int16_t>(static_cast<int>(rng() % 40) - 20);
        }
        if (t % 10 == 0) memset(g_coeff, 0, sizeof g_coeff);
        int16_t gain_pitch, gain_code;
        bool taming = t % 2 == 0;
        int index = g729_gain_quantise(code, g_coeff, exp_coeff, taming, gain_pitch, gain_code);
        ASSERT_GE(index, 0);
        ASSERT_LT(index, 128);
        if (taming) {
            EXPECT_LT(gain_pitch, 16383) << t;
        }
        // The decoder reads the same pitch gain from the index.
        int16_t dec_pitch =
            static_cast<int16_t>(g729_gbk1[g729_imap1[index >> 4]][0] + g729_gbk2[g729_imap2[index & 15]][0]);
        EXPECT_EQ(dec_pitch, gain_pitch);
    }
}

}  // namespace
