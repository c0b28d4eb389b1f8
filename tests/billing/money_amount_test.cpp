// Money amounts: reading and writing text, exact sums, differences and
// products, comparisons across decimal forms, the double for scripts, and
// the bounds on outside text and on the 64-bit range.
#include "billing/money_amount.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The characters are copied while the temporary returned by `to_str` still lives, so the result
// does not depend on the string behind the view.
std::string text(const money_amount& m) { return std::string(m.to_str().view()); }

TEST(money_amount, reads_and_writes_text_in_normal_form) {
    // The amount is `value` divided by ten to the power of `decimals`, with trailing zeros of the
    // fraction removed: "1.50" is 15 with 1 decimal, "2.00" is 2 with none. `clean` is what
    // `parse` returns; it can be false although an amount was read, as for "4.81 EUR", which still
    // gives 481 with 2 decimals.
    struct read_case {
        const char* in;
        int64_t value;
        uint32_t decimals;
        const char* out;
        bool clean;
    } cases[] = {
        {"", 0, 0, "0", true},          {"0", 0, 0, "0", true},
        {"1.50", 15, 1, "1.5", true},   {"2.00", 2, 0, "2", true},
        {"0.05", 5, 2, "0.05", true},   {"-1.25", -125, 2, "-1.25", true},
        {"-3", -3, 0, "-3", true},      {"-0.50", -5, 1, "-0.5", true},
        {"12.34", 1234, 2, "12.34", true}, {"0.005", 5, 3, "0.005", true},
        {" \t+7", 7, 0, "7", true},     {".25", 25, 2, "0.25", true},
        {"-", 0, 0, "0", true},         {"1.", 1, 0, "1", true},
        {"2147483647.999999999", 2147483647999999999, 9, "2147483647.999999999", true},
        {"-2147483647.999999999", -2147483647999999999, 9, "-2147483647.999999999", true},
        // Outside the form: beyond the bounds reads as zero ...
        {"0.1234567891", 0, 0, "0", false},  {"2147483648", 0, 0, "0", false},
        {"99999999999999999999999", 0, 0, "0", false},
        // ... and text after the amount is ignored.
        {"abc", 0, 0, "0", false},      {"4.81 EUR", 481, 2, "4.81", false},
        {"1.2.3", 12, 1, "1.2", false},
    };
    for (const read_case& c : cases) {
        SCOPED_TRACE(c.in);
        money_amount m;
        EXPECT_EQ(m.parse(str(c.in)), c.clean);
        EXPECT_EQ(m.value(), c.value);
        EXPECT_EQ(m.decimals(), c.decimals);
        EXPECT_EQ(text(m), c.out);
        EXPECT_EQ(money_amount::of(m.to_str()), m);  // what is written reads back the same
    }
    // An integer handed to the constructor counts whole units, not the smallest decimal.
    EXPECT_EQ(text(money_amount(-12)), "-12");
    EXPECT_EQ(text(money_amount()), "0");
}

TEST(money_amount, arithmetic_is_exact_and_normalised) {
    // For '*' the text in `b` is read as an integer, since an amount is multiplied by a count and
    // not by another amount.
    struct sum_case {
        const char* a;
        char op;
        const char* b;
        const char* result;
    } cases[] = {
        {"0.5", '+', "0.25", "0.75"},  {"1", '-', "1.5", "-0.5"},    {"0.10", '-', "0.25", "-0.15"},
        {"5", '-', "0.19", "4.81"},    {"10", '-', "6", "4"},        {"0.05", '+', "0.05", "0.1"},
        {"1.25", '*', "4", "5"},       {"2.5", '*', "3", "7.5"},     {"0.25", '*', "4", "1"},
        {"-0.15", '*', "-2", "0.3"},   {"0.1", '+', "0.2", "0.3"},   {"0.000000001", '-', "0.000000001", "0"},
    };
    for (const sum_case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + c.op + c.b);
        money_amount a = money_amount::of(str(c.a));
        money_amount r = c.op == '+'   ? a + money_amount::of(str(c.b))
                         : c.op == '-' ? a - money_amount::of(str(c.b))
                                       : a * str(c.b).to_int();
        EXPECT_EQ(text(r), c.result);
        // No trailing zero may stay in the value while there are decimals: 0.05 + 0.05 gives 10
        // with 2 decimals and has to end as 1 with 1. A difference of zero has to lose all nine
        // decimals.
        EXPECT_EQ(r.value() % 10 != 0 || r.decimals() == 0, true);
    }
}

// The limit of int64_t is about 9.22e18, and the value counts the smallest decimal, so an amount
// with nine decimals has room for about 9.2 billion whole units.
TEST(money_amount, leaving_the_64_bit_range_keeps_the_left_operand) {
    money_amount big = money_amount::of(str("2147483647.999999999"));
    money_amount product = big * 4;  // about 8.6e18: still inside
    EXPECT_EQ(text(product), "8589934591.999999996");
    EXPECT_EQ(product * 2, product);  // 1.7e19 would wrap
    EXPECT_EQ(product + product, product);
    // The lower end of the range: -8.6e18 less another 8.6e18 would be about -1.7e19.
    money_amount negative = money_amount() - product;
    EXPECT_EQ(negative - product, negative);
    EXPECT_EQ(text(money_amount(1) * -1), "-1");
    // Aligning a large whole amount to nine decimals must not wrap either.
    money_amount whole = money_amount(2147483647) * 2147483647;
    // `whole` is about 4.6e18 without decimals; in the nine decimals of `big` it would be 4.6e27.
    // The order must still come out right, and the sum, which needs those decimals, leaves `whole`
    // as it is.
    EXPECT_LT(big, whole);
    EXPECT_EQ(whole + big, whole);
}

// The stored values alone would give the wrong order: 0.1 is 1 with one decimal and 0.05 is 5 with
// two, which align to 10 and 5. In the same way -1.25 and -1.3 become -125 and -130.
TEST(money_amount, comparisons_align_first) {
    struct compare_case {
        const char* a;
        const char* b;
        int order;  // -1 a < b, 0 equal, 1 a > b
    } cases[] = {
        {"1.5", "1.50", 0}, {"0.1", "0.05", 1}, {"2", "2.0", 0},   {"-0.1", "0", -1},
        {"0.10", "0.11", -1}, {"-1.25", "-1.3", 1}, {"", "0.000", 0},
    };
    for (const compare_case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " ? " + c.b);
        money_amount a = money_amount::of(str(c.a)), b = money_amount::of(str(c.b));
        EXPECT_EQ(a == b, c.order == 0);
        EXPECT_EQ(a < b, c.order < 0);
        EXPECT_EQ(a <= b, c.order <= 0);
        EXPECT_EQ(a > b, c.order > 0);
        EXPECT_EQ(a >= b, c.order >= 0);
    }
}

TEST(money_amount, converts_to_double_for_scripts) {
    EXPECT_DOUBLE_EQ(money_amount::of(str("12.34")).to_double(), 12.34);
    EXPECT_DOUBLE_EQ(money_amount::of(str("-0.5")).to_double(), -0.5);
    EXPECT_DOUBLE_EQ(money_amount::of(str("0.000000001")).to_double(), 1e-9);
    // Text with too many decimals reads as zero, so the result is compared exactly and not within
    // a rounding tolerance.
    EXPECT_EQ(money_amount::of(str("0.0000000001")).to_double(), 0.0);  // ten decimals
}

}  // namespace
