// The G.729A tables: the function tables recomputed from their defining
// functions, and the trained tables checked against the relations that tie
// them together (a mistyped figure breaks one of these).
#include "media/g729/g729_tables.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

int nearest(double x) { return static_cast<int>(std::floor(x + 0.5)); }
int capped(int v) { return v > 32767 ? 32767 : v; }

TEST(G729Tables, FunctionTablesFollowTheirFunctions) {
    for (int i = 0; i < 33; ++i) {
        EXPECT_EQ(g729_tabpow[i], capped(nearest(16384 * std::pow(2.0, i / 32.0)))) << i;
        EXPECT_EQ(g729_tablog[i], nearest(32767 * std::log2(1 + i / 32.0))) << i;
    }
    for (int i = 0; i < 49; ++i) EXPECT_EQ(g729_tabsqr[i], capped(nearest(16384 / std::sqrt((i + 16) / 64.0)))) << i;
    for (int i = 0; i < 64; ++i) {
        double c0 = std::cos(i * M_PI / 64), c1 = std::cos((i + 1) * M_PI / 64);
        EXPECT_EQ(g729_table2[i], capped(nearest(32768 * c0))) << i;
        EXPECT_EQ(g729_slope_cos[i], nearest((c1 - c0) * (1 << 19))) << i;
    }
}

TEST(G729Tables, TrainedTablesAgree) {
    // Each first-stage LSF vector is ordered.
    for (int r = 0; r < 128; ++r)
        for (int j = 0; j < 9; ++j) EXPECT_LT(g729_lspcb1[r][j], g729_lspcb1[r][j + 1]) << r;
    // fg_sum = 1 - sum of the predictor (Q15) and fg_sum_inv its inverse
    // (Q12), each as rounded by the standard.
    for (int k = 0; k < 2; ++k)
        for (int j = 0; j < 10; ++j) {
            int sum = 32768;
            for (int i = 0; i < 4; ++i) sum -= g729_fg[k][i][j];
            EXPECT_NEAR(g729_fg_sum[k][j], sum, 3) << k << " " << j;
            EXPECT_NEAR(g729_fg_sum_inv[k][j], (1 << 27) / static_cast<double>(g729_fg_sum[k][j]), 3) << k << " " << j;
        }
    // The index maps are inverse permutations.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(g729_map1[g729_imap1[i]], i);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(g729_map2[g729_imap2[i]], i);
    // The first gain codebook is ordered by code gain, the second by pitch
    // gain.
    for (int i = 0; i < 7; ++i) EXPECT_LT(g729_gbk1[i][1], g729_gbk1[i + 1][1]);
    for (int i = 0; i < 15; ++i) EXPECT_LE(g729_gbk2[i][0], g729_gbk2[i + 1][0]);
    // The pitch interpolation filter has unit gain at DC: the sum of the
    // taps that one output uses is 1.0 in Q15 for each fraction.
    for (int frac = 0; frac < 3; ++frac) {
        int sum = 0;
        for (int i = 0; i < 10; ++i) sum += g729_inter_3l[frac + 3 * i] + g729_inter_3l[3 - frac + 3 * i];
        EXPECT_NEAR(sum, 32768, 100) << frac;
    }
}

}  // namespace
