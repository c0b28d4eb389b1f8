// When a keyed-in number is complete by the calling card's number style.
#include "trunks/number_completion.h"

#include <gtest/gtest.h>

namespace {

struct completion_case {
    const char* style;
    const char* digits;
    char expected;
};

TEST(number_completion, styles_end_numbers_at_their_length_or_by_waiting) {
    const completion_case cases[] = {
        // North America: eleven digits after a leading 1, ten otherwise,
        // N11 service codes, international numbers by waiting.
        {"nanpa", "1212555123", ' '},
        {"nanpa", "12125551234", '#'},
        {"nanpa", "121255512345", ' '},
        {"nanpa", "212555123", ' '},
        {"nanpa", "2125551234", '#'},
        {"nanpa", "911", '#'},
        {"nanpa", "411", '#'},
        {"nanpa", "111", ' '},
        {"nanpa", "011", 'T'},
        {"nanpa", "0114930123456", 'T'},
        {"nanpa", "", ' '},
        // Australia.
        {"aus", "000", '#'},
        {"aus", "0011", 'T'},
        {"aus", "0212345678", '#'},
        {"aus", "021234567", ' '},
        {"aus", "12345678", '#'},
        {"aus", "1234567", ' '},
        // Everywhere else: always by waiting; unknown styles never end.
        {"row", "1", 'T'},
        {"row", "", 'T'},
        {"", "2125551234", ' '},
        {"NANPA", "2125551234", ' '},
    };
    for (const completion_case& c : cases)
        EXPECT_EQ(number_complete_by_style(str(c.digits), str(c.style)), c.expected) << c.style << " " << c.digits;
}

}  // namespace
