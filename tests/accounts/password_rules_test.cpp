// The strength rules of passwords and PINs under each policy (the list of
// common passwords among them), and the password histories with their
// length limit and lapse times.
#include "accounts/password_rules.h"

#include <string>

#include "account_fixture.h"
#include "core/json.h"
#include "core/split_join.h"
#include "../test_sources.h"

namespace {

using password_rules = account_world;

// The cases shared with the browser client's test of the same rules
// (client/src/kit/password.test.js), so the two cannot drift apart.
TEST_F(password_rules, scores_against_each_policy) {
    const std::string common = test_source_text("../data/web/common-passwords.txt");
    ASSERT_GT(common.size(), 10000u);
    load_common_passwords(str(common.data(), static_cast<int>(common.size())));
    const std::string text = test_source_text("accounts/password_strength_cases.json");
    json_value table;
    ASSERT_TRUE(json_value::parse_complete(str(text.data(), static_cast<int>(text.size())), table));
    const json_value::item_list& cases = table.get_array(str("cases")).items();
    ASSERT_GT(cases.size(), 10u);
    for (const json_value& c : cases) {
        setting(setting_password_policy, std::string(c.get_string(str("policy")).view()).c_str());
        const str secret = c.get_string(str("secret"));
        const std::string why(c.get_string(str("why")).view());
        EXPECT_EQ(password_strength(secret), c.get_bool(str("password"))) << why;
        EXPECT_EQ(pin_strength(secret), c.get_bool(str("pin"))) << why;
    }
}

// A password of the list of common ones is weak under either policy, in
// any case of its letters, whatever it scores; the list's "#" lines and
// empty lines name nothing.  The shipped list holds the commonest.
TEST_F(password_rules, common_passwords_are_weak_whatever_they_score) {
    load_common_passwords(str("# the most common\r\npassword\r\n\r\nadmin123\n#Comment-Pw-9x\n"));
    const struct {
        const char* policy;
        const char* password;
        bool strong;
    } cases[] = {
        {"medium", "password", false},     {"medium", "PassWord", false},
        {"medium", "admin123", false},     {"high", "password", false},
        {"medium", "Comment-Pw-9x", true}, {"medium", "#Comment-Pw-9x", true},
        {"medium", "Kq7-Zt4!pWm9", true},  {"", "password", true},
    };
    for (const auto& c : cases) {
        setting(setting_password_policy, c.policy);
        EXPECT_EQ(password_strength(str(c.password)), c.strong) << c.policy << " " << c.password;
    }
    setting(setting_password_policy, "medium");
    EXPECT_EQ(std::string(weak_secret(str("admin_password"), str("Admin123"))), "weak_password");

    const std::string text = test_source_text("../data/web/common-passwords.txt");
    load_common_passwords(str(text.data(), static_cast<int>(text.size())));
    for (const char* common : {"123456", "password", "qwerty", "letmein", "admin123", "iloveyou"})
        EXPECT_TRUE(is_common_password(str(common))) << common;
    for (const char* rare :
         {"Kq7-Zt4!pWm9", "", "# The most common passwords, most common first: the first 10000 entries of"})
        EXPECT_FALSE(is_common_password(str(rare))) << rare;
    load_common_passwords(str());
}

// The refusal of a new secret by its column: the passwords by the password
// rule, a PIN by the PIN rule unless it is empty (no PIN), anything else
// never; no policy refuses nothing.
TEST_F(password_rules, weak_secrets_are_refused_by_their_column) {
    const struct {
        const char* policy;
        const char* column;
        const char* value;
        std::string refusal;
    } cases[] = {
        {"medium", "password", "y", "weak_password"},
        {"medium", "web_pass", "", "weak_password"},
        {"medium", "admin_password", "x", "weak_password"},
        {"medium", "web_pass", "Kq7-Zt4!pWm9", ""},
        {"medium", "mb_pin", "1234", "weak_pin"},
        {"medium", "mb_pin", "", ""},
        {"medium", "mb_pin", "2580", ""},
        {"medium", "first_name", "x", ""},
        {"high", "mb_pin", "2580", "weak_pin"},
        {"", "web_pass", "x", ""},
        {"", "mb_pin", "1", ""},
    };
    for (const auto& c : cases) {
        setting(setting_password_policy, c.policy);
        EXPECT_EQ(std::string(weak_secret(str(c.column), str(c.value))), c.refusal)
            << c.policy << " " << c.column << " " << c.value;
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
