// The shared decimal and ASCII helpers: decimal text at the ends of the
// integer ranges, the allocation-free digit writer against snprintf, and the
// white-space bounds of protocol lines.
#include "core/decimal.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <string>
#include <string_view>

#include "core/ascii_text.h"
#include "tests/test_util.h"

TEST(decimal, integers_at_the_ends_of_their_ranges) {
    // INT64_MIN has no positive counterpart in 64 bits, so a conversion that simply negates its
    // input would overflow on it.
    const int64_t cases[] = {0, 7, -7, 10, 2147483647, -2147483648LL, INT64_MAX, INT64_MIN};
    for (int64_t v : cases) {
        char expected[32];
        snprintf(expected, sizeof expected, "%" PRId64, v);
        EXPECT_EQ(text(decimal(v)), expected) << v;
    }
}

TEST(decimal, digits_before_the_end_of_a_buffer) {
    const uint64_t cases[] = {0, 9, 10, 4294967295u, UINT64_MAX};
    for (uint64_t v : cases) {
        // The largest value has 20 digits, so 24 bytes are enough.
        char buf[24];
        char* end = buf + sizeof buf;
        // The digits end directly before end and the returned pointer is the first of them. No
        // terminator is written, hence the string built from two pointers.
        char* first = decimal_digits_before(end, v);
        char expected[32];
        snprintf(expected, sizeof expected, "%" PRIu64, v);
        EXPECT_EQ(std::string(first, end), expected) << v;
    }
}

TEST(ascii_text, space_bounds_and_byte_tests) {
    struct {
        std::string_view in;
        std::string_view out;
    } cases[] = {
        {"", ""},
        {" \t\r\n", ""},
        {"  a b\r\n", "a b"},
        {"x", "x"},
        {"\xa0x\xa0", "\xa0x\xa0"},  // no-break space stays
    };
    for (const auto& c : cases) {
        // The bounds are narrowed in place, so they start out covering the whole text; for white
        // space alone they meet.
        size_t from = 0, to = c.in.size();
        trim_space_bounds(c.in, from, to);
        EXPECT_EQ(c.in.substr(from, to - from), c.out) << c.in;
    }
    EXPECT_EQ(ascii_lower('Q'), 'q');
    // The bracket directly follows 'Z' in ASCII and catches a range that is one too wide, as '/'
    // and ':' do around the digits.
    EXPECT_EQ(ascii_lower('['), '[');
    EXPECT_EQ(ascii_lower('\xc4'), '\xc4') << "a byte above ASCII is no letter";
    EXPECT_TRUE(ascii_hex_digit('F') && ascii_hex_digit('a') && !ascii_hex_digit('g') && !ascii_hex_digit('/'));
    EXPECT_TRUE(ascii_digit('0') && !ascii_digit(':'));
}
