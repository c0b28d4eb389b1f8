// The G.729A arithmetic: the operators that differ from the standard's
// saturating ones (results wrap), the two that still saturate and raise the
// overflow indication, the normalisation counts and the division, and the
// table functions at their edges.
#include "media/g729/g729_arith.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>

#include "media/g729/g729_routines.h"

using namespace g729_arith;

namespace {

// Operators whose results wrap where the standard's saturate.
TEST(G729Arith, WrappingOperators) {
    EXPECT_EQ(mult(-32768, -32768), -32768);
    EXPECT_EQ(L_mult(-32768, -32768), INT32_MIN);
    EXPECT_EQ(round(0x7fff8000), -32768);
    EXPECT_EQ(add(32767, 1), -32768);
    EXPECT_EQ(sub(-32768, 1), 32767);
    EXPECT_EQ(L_add(INT32_MAX, 1), INT32_MIN);
    EXPECT_EQ(L_mac(INT32_MAX, 1, 1), INT32_MIN + 1);
    EXPECT_EQ(L_shl(0x40000000, 1), INT32_MIN);
    EXPECT_EQ(L_shl(-8, -2), -2);
    EXPECT_EQ(mult_r(16384, 3), 2);
    EXPECT_EQ(mult(16384, 3), 1);
    EXPECT_EQ(round(0x00017fff), 1);
    EXPECT_EQ(round(0x00018000), 2);
    EXPECT_FALSE(g729_overflow);
}

struct shift_case {
    int32_t value;
    int count;
    int32_t result;
    bool overflow;
};

// shl and L_shr with a negative count are the two saturating operators.
TEST(G729Arith, SaturatingShifts) {
    const shift_case shl_cases[] = {
        {1, 14, 16384, false},  {1, 15, 32767, true},     {-1, 15, -32768, false}, {-2, 15, -32768, true},
        {100, 20, 32767, true}, {-100, 20, -32768, true}, {0, 30, 0, false},       {-8, -2, -2, false},
        {12, -20, 0, false},    {-12, -20, -1, false},
    };
    for (const shift_case& c : shl_cases) {
        g729_overflow = false;
        EXPECT_EQ(shl(static_cast<int16_t>(c.value), c.count), c.result) << c.value << " << " << c.count;
        EXPECT_EQ(g729_overflow, c.overflow) << c.value << " << " << c.count;
    }
    const shift_case lshr_cases[] = {
        {0x20000000, -1, 0x40000000, false},
        {0x40000000, -1, INT32_MAX, true},
        {-0x40000000, -1, INT32_MIN, false},
        {-0x40000001, -1, INT32_MIN, true},
        {5, -40, INT32_MAX, true},
        {-64, 3, -8, false},
        {-64, 31, -1, false},
        {64, 40, 0, false},
    };
    for (const shift_case& c : lshr_cases) {
        g729_overflow = false;
        EXPECT_EQ(L_shr(c.value, c.count), c.result) << c.value << " >> " << c.count;
        EXPECT_EQ(g729_overflow, c.overflow) << c.value << " >> " << c.count;
    }
    // L_shr_r rounds by the last bit shifted out.
    EXPECT_EQ(L_shr_r(5, 1), 3);
    EXPECT_EQ(L_shr_r(-5, 1), -2);
    EXPECT_EQ(L_shr_r(5, 0), 5);
    EXPECT_EQ(L_shr_r(INT32_MAX, 40), 0);
}

// The normalisation counts against a count of leading sign bits; the
// division against long division.
TEST(G729Arith, NormalisationAndDivision) {
    EXPECT_EQ(norm_s(0), 0);
    EXPECT_EQ(norm_s(-1), 15);
    EXPECT_EQ(norm_s(1), 14);
    EXPECT_EQ(norm_s(-32768), 0);
    EXPECT_EQ(norm_l(0), 0);
    EXPECT_EQ(norm_l(-1), 31);
    EXPECT_EQ(norm_l(1), 30);
    EXPECT_EQ(norm_l(INT32_MIN), 0);
    std::mt19937 rng(7);
    for (int i = 0; i < 100000; ++i) {
        auto L = static_cast<int32_t>(rng());
        int n = norm_l(L);
        if (L != 0 && L != -1) {
            int64_t shifted = static_cast<int64_t>(L) << n;
            EXPECT_TRUE(shifted >= (int64_t{1} << 30) || shifted < -(int64_t{1} << 30)) << L;
            EXPECT_TRUE(shifted <= INT32_MAX && shifted >= INT32_MIN) << L;
        }
        auto b = static_cast<int16_t>(rng() % 32767 + 1);
        auto a = static_cast<int16_t>(rng() % (b + 1));
        int16_t q = div_s(a, b);
        EXPECT_EQ(q, a == b ? 32767 : (int32_t{a} << 15) / b) << a << " / " << b;
    }
    // Operands the codec never passes give a bounded answer, not a fault.
    EXPECT_EQ(div_s(5, 0), 0);
    EXPECT_EQ(div_s(-5, 7), 0);
    EXPECT_EQ(div_s(9, 7), 32767);
}

// The table functions at their edges and against their defining functions.
TEST(G729Arith, TableFunctions) {
    int16_t e = 99, f = 99;
    g729_log2(0, e, f);
    EXPECT_EQ(e, 0);
    EXPECT_EQ(f, 0);
    e = f = 99;
    g729_log2(-5, e, f);
    EXPECT_EQ(e, 0);
    EXPECT_EQ(f, 0);
    EXPECT_EQ(g729_inv_sqrt(0), 0x3fffffff);
    EXPECT_EQ(g729_inv_sqrt(-1), 0x3fffffff);

    std::mt19937 rng(11);
    for (int i = 0; i < 20000; ++i) {
        auto L = static_cast<int32_t>(rng() >> 1) | 1;
        g729_log2(L, e, f);
        EXPECT_NEAR(e + f / 32768.0, std::log2(static_cast<double>(L)), 2e-4) << L;
        // 1 / sqrt(L) in Q30.
        EXPECT_NEAR(g729_inv_sqrt(L) / 1073741824.0, 1 / std::sqrt(static_cast<double>(L)),
                    1e-3 / std::sqrt(static_cast<double>(L)) + 2e-9)
            << L;
        auto fraction = static_cast<int16_t>(rng() & 0x7fff);
        auto exponent = static_cast<int16_t>(rng() % 31);
        double expected = std::pow(2.0, exponent + fraction / 32768.0);
        EXPECT_NEAR(g729_pow2(exponent, fraction), expected, expected * 1e-4 + 1) << exponent << " " << fraction;
    }
}

// The fractional division: num / denom in Q31 for a normalised denominator.
TEST(G729Arith, FractionalDivision) {
    std::mt19937 rng(3);
    for (int i = 0; i < 20000; ++i) {
        int32_t denom = static_cast<int32_t>(rng() % 0x3fffffff) + 0x40000000;
        int32_t num = static_cast<int32_t>(rng() % static_cast<uint32_t>(denom));
        int16_t hi, lo;
        L_Extract(denom, hi, lo);
        double expected = static_cast<double>(num) / denom * 2147483648.0;
        EXPECT_NEAR(Div_32(num, hi, lo), expected, 2147483648.0 * 2e-8 + 64) << num << " / " << denom;
    }
}

}  // namespace
