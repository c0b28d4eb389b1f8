// Masking of the trailing digits of listed addresses.
#include "sip/mask_digits.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Goes through str both ways, so a row can be written as plain literals and a mismatch prints as
// ordinary text.
std::string masked(const char* address, int n) {
    str out = mask_trailing_digits(str(address), n);
    // Copies the characters, because out ends with this function and a view into it would dangle.
    return std::string(out.view());
}

struct mask_case {
    const char* address;
    // How many trailing characters become X; zero and negative values are valid input and leave
    // the address as it is.
    int n;
    // The whole address, so a row also pins what must survive around the mask: brackets, host and
    // tag.
    const char* expected;
    const char* why;
};

// The mask is n letters long even when the user part is shorter: with n = 4, the three characters
// of +12 become XXXX. The plus also lifts the length minimum that plain digits have, 4 + 3 = 7.
const mask_case cases[] = {
    {"\"4165551234\" <sip:4165551234@example.org>", 4, "\"416555XXXX\" <sip:416555XXXX@example.org>",
     "a display name showing the number is masked with it"},
    {"<sip:123456@example.org>", 4, "<sip:123456@example.org>", "six digits are shorter than n + 3"},
    {"<sip:1234567@example.org>", 4, "<sip:123XXXX@example.org>", "seven digits are masked"},
    {"<sip:+12@example.org>", 4, "<sip:XXXX@example.org>", "a plus sign: nothing left before the mask"},
    {"\"Front desk\" <sip:+4930123456@example.org>", 4, "\"Front desk\" <sip:+493012XXXX@example.org>",
     "a display name ending in other text keeps it"},
    {"\"Alice\" <sip:alice@example.org>", 4, "\"Alice\" <sip:alice@example.org>", "named accounts are never masked"},
    {"<sip:12345678901@example.org>", 0, "<sip:12345678901@example.org>", "n of 0 changes nothing"},
    {"<sip:12345678901@example.org>", -2, "<sip:12345678901@example.org>", "a negative n changes nothing"},
    {"sip:9876543210@example.org;tag=a1", 2, "sip:98765432XX@example.org;tag=a1", "a bare URI with a tag"},
    {"\"+1 (555) 0100\" <sip:+15550100@example.org>;tag=7", 3, "\"+1 (555) 0XXX\" <sip:+15550XXX@example.org>;tag=7",
     "display name and user end alike"},
    {"<sip:@example.org>", 4, "<sip:@example.org>", "an empty user part"},
};

TEST(mask_trailing_digits, table) {
    // EXPECT_EQ does not stop the loop, so one run reports each failing row, named by its why.
    for (const mask_case& c : cases) EXPECT_EQ(masked(c.address, c.n), c.expected) << c.why;
}

}  // namespace
