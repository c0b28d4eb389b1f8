// The routines the G.729A encoder and decoder share, each against a
// double-precision model of what it computes (LSF to LSP, LSP to LP filter,
// weighting, fractional pitch interpolation, code-gain prediction and its
// update), plus the LSF quantiser's stability guarantee over every index and
// the synthesis filter working in place.
#include "media/g729/g729_routines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "media/g729/g729_tables.h"

namespace {

// Ordered LSFs (Q13) with at least `gap` between neighbours.
void random_lsf(std::mt19937& rng, int16_t* lsf) {
    for (int i = 0; i < 10; ++i) lsf[i] = static_cast<int16_t>((i + 1) * 2339 + static_cast<int>(rng() % 1001) - 500);
}

// Over the range of the quantised LSFs (40 ... 25681).
TEST(G729Routines, LsfToLspFollowsTheCosine) {
    for (int lsf = 40; lsf <= 25681; ++lsf) {
        int16_t in[10], out[10];
        for (int16_t& v : in) v = static_cast<int16_t>(lsf);
        g729_lsf_to_lsp(in, out);
        EXPECT_NEAR(out[0], 32768 * std::cos(lsf / 8192.0), 14) << lsf;
    }
    // Above pi (25736 in Q13) the last table segment is extended.
    int16_t in[10] = {25736, 25800, 26000, 27000, 28000, 29000, 30000, 31000, 32000, 32767}, out[10];
    g729_lsf_to_lsp(in, out);
    EXPECT_EQ(out[0], g729_table2[63]);
    for (int i = 1; i < 10; ++i) {
        int offset = ((in[i] * 20861) >> 15) & 0xff;
        EXPECT_EQ(out[i], g729_table2[63] + ((g729_slope_cos[63] * offset) >> 12)) << in[i];
    }
}

// The LP filter of a set of LSPs: the product of the sum and difference
// polynomials, in double precision.
std::vector<double> lp_model(const int16_t* lsp) {
    std::vector<double> p1 = {1}, p2 = {1};
    for (int k = 0; k < 5; ++k) {
        for (int set = 0; set < 2; ++set) {
            std::vector<double>& p = set == 0 ? p1 : p2;
            double c = -2 * lsp[2 * k + set] / 32768.0;
            std::vector<double> q(p.size() + 2, 0);
            for (size_t i = 0; i < p.size(); ++i) {
                q[i] += p[i];
                q[i + 1] += c * p[i];
                q[i + 2] += p[i];
            }
            p = q;
        }
    }
    std::vector<double> a(11);
    for (int i = 0; i <= 10; ++i) {
        double f1 = p1[i] + (i > 0 ? p1[i - 1] : 0);
        double f2 = p2[i] - (i > 0 ? p2[i - 1] : 0);
        a[i] = (f1 + f2) / 2;
    }
    return a;
}

TEST(G729Routines, LspToAzFollowsThePolynomials) {
    std::mt19937 rng(5);
    for (int t = 0; t < 5000; ++t) {
        int16_t lsf[10], lsp[10], a[11];
        random_lsf(rng, lsf);
        g729_lsf_to_lsp(lsf, lsp);
        g729_lsp_to_az(lsp, a);
        std::vector<double> model = lp_model(lsp);
        EXPECT_EQ(a[0], 4096);
        for (int i = 1; i <= 10; ++i) EXPECT_NEAR(a[i], 4096 * model[i], 2) << t << " " << i;

        int16_t ap[11];
        g729_weight_az(a, 24576, ap);
        for (int i = 0; i <= 10; ++i) EXPECT_NEAR(ap[i], a[i] * std::pow(0.75, i), 2) << i;
    }
}

TEST(G729Routines, InterpolatedLpcUsesTheMeanLsps) {
    std::mt19937 rng(9);
    int16_t lsf_old[10], lsf_new[10], lsp_old[10], lsp_new[10], mean[10], Az[22], a[11];
    random_lsf(rng, lsf_old);
    random_lsf(rng, lsf_new);
    g729_lsf_to_lsp(lsf_old, lsp_old);
    g729_lsf_to_lsp(lsf_new, lsp_new);
    g729_interpolate_lpc(lsp_old, lsp_new, Az);
    for (int i = 0; i < 10; ++i) mean[i] = static_cast<int16_t>((lsp_old[i] >> 1) + (lsp_new[i] >> 1));
    g729_lsp_to_az(mean, a);
    EXPECT_EQ(0, memcmp(Az, a, sizeof a));
    g729_lsp_to_az(lsp_new, a);
    EXPECT_EQ(0, memcmp(Az + 11, a, sizeof a));
}

// The adaptive codebook vector of a low sine wave is the wave delayed by
// T0 + frac / 3 samples (checked where the filter reads only the history;
// below that the vector repeats its own first samples).
TEST(G729Routines, FractionalPitchDelaysTheSignal) {
    const double w = 2 * M_PI * 300 / 8000;
    for (int T0 = 19; T0 <= 144; ++T0)
        for (int frac = -1; frac <= 1; ++frac) {
            std::vector<int16_t> buf(154 + 40);
            for (int i = 0; i < 154; ++i) buf[i] = static_cast<int16_t>(std::lround(8000 * std::sin(w * i)));
            g729_pred_lt_3(buf.data() + 154, T0, frac, 40);
            for (int j = 0; j < 40 && j < T0 - 11; ++j)
                EXPECT_NEAR(buf[154 + j], 8000 * std::sin(w * (154 + j - T0 - frac / 3.0)), 8000 * 0.02)
                    << T0 << " " << frac << " " << j;
        }
}

// The predicted gain is 10^((30 dB + sum pred * past - energy of the code
// in dB) / 20); an update enters 20 log10 of the correction.
TEST(G729Routines, GainPredictionFollowsTheEnergies) {
    std::mt19937 rng(13);
    for (int t = 0; t < 2000; ++t) {
        int16_t code[40] = {};
        for (int k = 0; k < 4; ++k) code[rng() % 40] = rng() & 1 ? 8191 : -8192;
        int16_t past[4];
        for (int16_t& p : past) p = static_cast<int16_t>(-14336 + static_cast<int>(rng() % 30000));
        int16_t gcode0, exp_gcode0;
        g729_gain_predict(past, code, 40, gcode0, exp_gcode0);
        double energy = 0;
        for (int16_t c : code) energy += (c / 8192.0) * (c / 8192.0);
        double db = 30 - 10 * std::log10(energy / 40);
        for (int i = 0; i < 4; ++i) db += g729_pred[i] / 8192.0 * past[i] / 1024.0;
        double expected = std::pow(10, db / 20);
        EXPECT_NEAR(gcode0 * std::pow(2.0, -exp_gcode0), expected, expected * 0.02) << t;

        // The corrections of the gain codebooks lie in 1516 ... 41438 (Q13).
        int32_t correction = 1516 + static_cast<int32_t>(rng() % 40000);
        int16_t before[4];
        memcpy(before, past, sizeof past);
        g729_gain_update(past, correction);
        EXPECT_EQ(0, memcmp(past + 1, before, 3 * sizeof(int16_t)));
        EXPECT_NEAR(past[0] / 1024.0, 20 * std::log10(correction / 8192.0), 0.01) << correction;
    }
}

// Whatever the indexes and the MA memory, the quantised LSFs come out
// ordered and spaced: lspq[0] >= 40, neighbours up to lspq[8] at least 321
// apart, lspq[9] <= 25681.
void expect_stable(const int16_t* lspq, const char* what) {
    EXPECT_GE(lspq[0], 40) << what;
    for (int j = 0; j < 8; ++j) EXPECT_GE(lspq[j + 1] - lspq[j], 321) << what << " " << j;
    EXPECT_LE(lspq[9], 25681) << what;
    EXPECT_GT(lspq[9], lspq[8]) << what;
}

TEST(G729Routines, QuantisedLsfsAreAlwaysStable) {
    for (int mode = 0; mode < 2; ++mode)
        for (int code0 = 0; code0 < 128; ++code0)
            for (int code1 = 0; code1 < 32; ++code1)
                for (int code2 = 0; code2 < 32; ++code2) {
                    int16_t freq_prev[4][10], lspq[10];
                    for (auto& row : freq_prev) memcpy(row, g729_freq_prev_reset, sizeof row);
                    g729_lsp_get_quant(g729_lspcb1, g729_lspcb2, code0, code1, code2, g729_fg[mode], freq_prev, lspq,
                                       g729_fg_sum[mode]);
                    expect_stable(lspq, "from the start vector");
                    if (testing::Test::HasFailure()) return;
                }
    // A long random walk through the indexes moves the MA memory far from
    // its start.
    std::mt19937 rng(17);
    int16_t freq_prev[4][10];
    for (auto& row : freq_prev) memcpy(row, g729_freq_prev_reset, sizeof row);
    for (int t = 0; t < 200000; ++t) {
        int mode = static_cast<int>(rng() & 1);
        int16_t lspq[10];
        g729_lsp_get_quant(g729_lspcb1, g729_lspcb2, static_cast<int>(rng() % 128), static_cast<int>(rng() % 32),
                           static_cast<int>(rng() % 32), g729_fg[mode], freq_prev, lspq, g729_fg_sum[mode]);
        expect_stable(lspq, "on the random walk");
        if (testing::Test::HasFailure()) return;
    }
}

// The MA memory update shifts the rows and enters the new vector first; the
// residual extracted from a composed vector is the vector composed.
TEST(G729Routines, MaPredictorMemory) {
    int16_t freq_prev[4][10];
    for (int k = 0; k < 4; ++k)
        for (int j = 0; j < 10; ++j) freq_prev[k][j] = static_cast<int16_t>(100 * k + j);
    int16_t ele[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    g729_lsp_prev_update(ele, freq_prev);
    EXPECT_EQ(0, memcmp(freq_prev[0], ele, sizeof ele));
    for (int k = 1; k < 4; ++k)
        for (int j = 0; j < 10; ++j) EXPECT_EQ(freq_prev[k][j], 100 * (k - 1) + j);

    std::mt19937 rng(21);
    for (int t = 0; t < 1000; ++t) {
        int mode = static_cast<int>(rng() & 1);
        int16_t memory[4][10], lspq[10], extracted[10];
        for (auto& row : memory) memcpy(row, g729_freq_prev_reset, sizeof row);
        g729_lsp_get_quant(g729_lspcb1, g729_lspcb2, static_cast<int>(rng() % 128), static_cast<int>(rng() % 32),
                           static_cast<int>(rng() % 32), g729_fg[mode], memory, lspq, g729_fg_sum[mode]);
        // The memory before the update is rows 1 ... 3 plus the reset row.
        int16_t before[4][10];
        for (int k = 0; k < 3; ++k) memcpy(before[k], memory[k + 1], sizeof before[k]);
        memcpy(before[3], g729_freq_prev_reset, sizeof before[3]);
        g729_lsp_prev_extract(lspq, extracted, g729_fg[mode], before, g729_fg_sum_inv[mode]);
        // The stability step may have moved lspq a little from the composed
        // vector; the residual follows within the scale of fg_sum_inv.
        for (int j = 0; j < 10; ++j) EXPECT_NEAR(extracted[j], memory[0][j], 600) << t << " " << j;
    }
}

TEST(G729Routines, SynthesisFilterInPlace) {
    std::mt19937 rng(23);
    for (int t = 0; t < 1000; ++t) {
        int16_t lsf[10], lsp[10], a[11];
        random_lsf(rng, lsf);
        g729_lsf_to_lsp(lsf, lsp);
        g729_lsp_to_az(lsp, a);
        int16_t x[80], y[80], mem1[10], mem2[10], start[10];
        for (int16_t& v : x) v = static_cast<int16_t>(static_cast<int>(rng() % 4001) - 2000);
        for (int i = 0; i < 10; ++i) start[i] = static_cast<int16_t>(static_cast<int>(rng() % 4001) - 2000);
        memcpy(mem1, start, sizeof start);
        memcpy(mem2, start, sizeof start);
        int n = t % 2 ? 40 : 80;
        int16_t input[80];
        memcpy(input, x, sizeof x);
        g729_syn_filt(a, x, y, n, mem1, true);
        g729_syn_filt(a, x, x, n, mem2, true);
        EXPECT_EQ(0, memcmp(x, y, sizeof(int16_t) * static_cast<size_t>(n)));
        EXPECT_EQ(0, memcmp(mem1, mem2, sizeof mem1));
        EXPECT_EQ(0, memcmp(mem1, y + n - 10, sizeof mem1));
        // Filtering the output through A(z) gives the input back, but for
        // the rounding of each output sample.
        int16_t history[90], residual[80];
        memcpy(history, start, sizeof start);
        memcpy(history + 10, y, sizeof(int16_t) * static_cast<size_t>(n));
        g729_residual(a, history + 10, residual, n);
        for (int i = 0; i < n; ++i) EXPECT_NEAR(residual[i], input[i], 8) << t << " " << i;
    }
}

// An output beyond the 16-bit range is clipped, not wrapped into a sample of
// the opposite sign.
TEST(G729Routines, FiltersClipOvershoot) {
    // y[i] = x[i] + x[i - 1] and y[i] = x[i] + y[i - 1].
    const int16_t sum[11] = {4096, 4096}, accumulate[11] = {4096, -4096};
    int16_t x[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 20000, 20000, -30000}, y[2];
    g729_residual(sum, x + 10, y, 2);
    EXPECT_EQ(y[0], 32767);
    EXPECT_EQ(y[1], -10000);
    int16_t mem[10] = {0, 0, 0, 0, 0, 0, 0, 0, 0, -20000};
    int16_t in[2] = {-20000, 30000};
    g729_syn_filt(accumulate, in, y, 2, mem, false);
    EXPECT_EQ(y[0], -32768);
    EXPECT_EQ(y[1], -2768);
}

}  // namespace
