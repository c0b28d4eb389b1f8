// Finding a phone's MAC in its User-Agent or file name, and the masking of
// secret ranges in what is recorded.
#include "provisioning/pnp_requests.h"

#include <gtest/gtest.h>

#include <string>

#include "provisioning/pnp_loading.h"
#include "tests/test_util.h"

TEST(pnp_requests, mac_in_text_finds_the_first_run_of_twelve_digits) {
    struct {
        const char* text;
        char separator;
        const char* mac;
    } cases[] = {
        {"Yealink SIP-T46S 66.85.0.5 001565abcdef", '\0', "001565ABCDEF"},
        {"Yealink SIP-T46S 66.85.0.5 00:15:65:12:34:56", '\0', ""},
        {"Yealink SIP-T46S 66.85.0.5 00:15:65:12:34:56", ':', "001565123456"},
        {"Phone 001565-123456 x", '-', "001565123456"},
        {"Phone 0015651234567 x", '\0', ""},
        {"Grandstream fe 0004f2abcdef", '\0', "0004F2ABCDEF"},
        {"0004f2abcdef", '\0', "0004F2ABCDEF"},
        {"", '\0', ""},
    };
    for (const auto& c : cases) EXPECT_EQ(text(mac_in_text(str(c.text), c.separator)), c.mac) << c.text;
}

TEST(pnp_requests, mac_at_position_reads_twelve_digits_passing_over_separators) {
    EXPECT_EQ(text(mac_at_position(str("00-15-65-ab-cd-ef.cfg"))), "001565ABCDEF");
    EXPECT_EQ(text(mac_at_position(str("00:15:65:12:34:56"))), "001565123456");
    EXPECT_EQ(text(mac_at_position(str("0015651234.cfg"))), "");
    EXPECT_EQ(text(mac_at_position(str("0015651234567.cfg"))), "001565123456");
}

TEST(pnp_requests, secret_ranges_become_stars_of_the_same_length) {
    // A range that runs past the end is cut there; the length stays.
    secret_ranges ranges{{2, 3}, {9, 10}};
    EXPECT_EQ(text(mask_secret_ranges(str("a=secr;b=pw"), ranges)), "a=***r;b=**");
    EXPECT_EQ(text(mask_secret_ranges(str("plain"), secret_ranges())), "plain");
}
