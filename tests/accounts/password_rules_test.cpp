// The strength rules of passwords and PINs under each policy, and the
// password histories with their length limit and lapse times.
#include "accounts/password_rules.h"

#include <string>

#include "account_fixture.h"
#include "core/split_join.h"

namespace {

using password_rules = account_world;

struct strength_case {
    const char* policy;
    const char* secret;
    bool password_passes;
    bool pin_passes;
};

TEST_F(password_rules, scores_against_each_policy) {
    const strength_case cases[] = {
        // Alternating letters and digits, no neighbours: 4 x 26 + 4 x 10 = 144.
        {"medium", "a1b3c5d7", true, true},
        {"high", "a1b3c5d7", false, true},
        // One run of consecutive letters scores its first letter only.
        {"medium", "abcdefghijklmnop", false, true},
        // One repeated special character scores 28.
        {"medium", "!!!!!!!!!!!!", false, false},
        // Letters with accents (UTF-8 bytes) are in no class.
        {"medium", "\xc3\xa4\xc3\xb6\xc3\xbc\xc3\xa4\xc3\xb6\xc3\xbc", false, true},
        // Letters and specials that are no neighbours: 5 x 26 + 3 x 28 = 214.
        {"high", "aZ!q#Wm%", true, true},
        // A PIN is judged by its steps alone: the texts above jump all the
        // time (a run of neighbours steps by one), so they pass as PINs.
        // PINs: ascending digits score 3, steps of two score 6 (4 digits),
        // equal digits 0, a six-digit PIN of jumps 10.
        {"medium", "1234", false, false},
        {"medium", "1357", false, true},
        {"high", "1357", false, false},
        {"medium", "1111", false, false},
        {"high", "135797", false, true},
        {"medium", "", false, false},
        {"high", "", false, false},
        // Any other policy lets everything pass.
        {"", "", true, true},
        {"low", "1", true, true},
        {"Medium", "a", true, true},
    };
    for (const strength_case& c : cases) {
        setting(setting_password_policy, c.policy);
        EXPECT_EQ(password_strength(str(c.secret)), c.password_passes) << c.policy << " " << c.secret;
        EXPECT_EQ(pin_strength(str(c.secret)), c.pin_passes) << c.policy << " " << c.secret;
    }
}

TEST_F(password_rules, history_keeps_the_newest_digests) {
    setting(setting_password_history, "4");
    int32_t row = row_of(a40);
    const char* passwords[] = {"first", "second", "third", "fourth", "fifth"};
    for (const char* p : passwords) add_password_history(row, str("sip_hist"), str(p));
    EXPECT_FALSE(password_in_history(row, str("sip_hist"), str("first")));
    for (int i = 1; i < 5; ++i) EXPECT_TRUE(password_in_history(row, str("sip_hist"), str(passwords[i]))) << i;
    std::string history = ext(a40, "sip_hist");
    EXPECT_EQ(split_words(str(history.c_str()), ' ').size(), 4u);
    // The newest digest (SHA-256 of "fifth", lower-case hex) comes first.
    EXPECT_EQ(history.substr(0, 65), "1774b8eebdec58c5f11998669e983f81e3d2c1d1a63649113096ddef143a7c2b ");
    EXPECT_FALSE(password_in_history(row, str("web_hist"), str("fifth")));
}

TEST_F(password_rules, lapse_times_and_limits) {
    int32_t row = row_of(a40);
    struct limit_case {
        const char* length;
        const char* duration;
        const char* stored;  // after adding "secret" to an empty history
    };
    const limit_case cases[] = {
        {"4", "86400", "2bb80d537b1da3e38bd30361aa855686bde0eacd7162fef6a25fe97bf527a25b/1700086400.000"},
        {"4", "", "2bb80d537b1da3e38bd30361aa855686bde0eacd7162fef6a25fe97bf527a25b"},
        {"4", "abc", "2bb80d537b1da3e38bd30361aa855686bde0eacd7162fef6a25fe97bf527a25b"},
        {"0", "86400", ""},
        {"abc", "", ""},
        {"-2", "", ""},
    };
    for (const limit_case& c : cases) {
        set_ext(a40, "web_hist", "");
        setting(setting_password_history, c.length);
        setting(setting_password_duration, c.duration);
        add_password_history(row, str("web_hist"), str("secret"));
        EXPECT_EQ(ext(a40, "web_hist"), c.stored) << c.length << " " << c.duration;
        // The lapse time does not hide the digest.
        EXPECT_EQ(password_in_history(row, str("web_hist"), str("secret")), *c.stored != 0) << c.length;
    }
    // Row 0 (an account without a kind row) has an empty history and keeps none.
    add_password_history(0, str("sip_hist"), str("secret"));
    EXPECT_FALSE(password_in_history(0, str("sip_hist"), str("secret")));
    EXPECT_FALSE(memory_table(table_id::extensions).exists(0));
}

}  // namespace
