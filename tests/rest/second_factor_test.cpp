// Second-factor codes and temporary passwords: the code's window on the
// hand clock, one use, the strong-password exemption, the channel list,
// the senders' refusals, and what a phone may register with.
#include "rest/login/second_factor.h"

#include <gtest/gtest.h>

#include <string>

#include "accounts/account_settings.h"
#include "core/clock.h"
#include "login_fixture.h"

namespace {
class second_factor_test : public login_world {
protected:
    void SetUp() override {
        login_world::SetUp();
        setting(setting_two_step_auth, "email");
        setting(setting_email_smtp, "127.0.0.1:1");
        set_ext(a40, "email_address", "forty@pbx.example");
    }
    std::string recover() const { return text_of(get_account_setting(a40, str("web_recover"))); }
};
}  // namespace

// A code is good once, from 5 s after it was sent until 600 s after.
TEST_F(second_factor_test, code_window_and_single_use) {
    ASSERT_TRUE(send_two_step_code(*c, str("40@pbx.example"), str("pbx.example"), str("email"), str(proof("web-pw").c_str())));
    std::string stored = recover();
    ASSERT_EQ(stored.size(), 6 + 1 + std::string(format_seconds_ms(now_ms()).view()).size() + 4) << stored;
    EXPECT_EQ(stored.substr(stored.size() - 4), " 2nd");
    str code(stored.substr(0, 6).c_str());
    for (char ch : stored.substr(0, 6)) EXPECT_TRUE(ch >= '0' && ch <= '9');

    EXPECT_FALSE(check_second_factor(a40, str()));
    advance_clock_s(3);
    EXPECT_FALSE(check_second_factor(a40, code));
    advance_clock_s(27);
    EXPECT_FALSE(check_second_factor(a40, str("000000") == code ? str("111111") : str("000000")));
    EXPECT_EQ(recover(), stored);  // a wrong code leaves the pending one
    EXPECT_TRUE(check_second_factor(a40, code));
    EXPECT_EQ(recover(), "");
    EXPECT_FALSE(check_second_factor(a40, code));

    set_ext(a40, "web_recover", (std::string(code.view()) + " " + std::string(format_seconds_ms(now_ms()).view()) + " 2nd").c_str());
    advance_clock_s(600);
    EXPECT_FALSE(check_second_factor(a40, code));

    setting(setting_two_step_auth, "");
    EXPECT_TRUE(check_second_factor(a40, str()));
}

// The senders' refusals store nothing.
TEST_F(second_factor_test, refused_requests_store_nothing) {
    struct request_case {
        const char* user;
        const char* channel;
        const char* password;
    } cases[] = {
        {"40@pbx.example", "Email", "web-pw"},  // channel words are exact
        {"40@pbx.example", "fax", "web-pw"},
        {"40@pbx.example", "email", "wrong"},
        {"40@pbx.example", "sms", "wrong"},
        {"49@pbx.example", "email", "web-pw"},
        {"40@nowhere.example", "email", "web-pw"},
    };
    for (const request_case& r : cases)
        EXPECT_FALSE(send_two_step_code(*c, str(r.user), str("pbx.example"), str(r.channel), str(proof(r.password).c_str())))
            << r.user << " " << r.channel;
    EXPECT_EQ(recover(), "");

    setting(setting_recovery_duration, "0");
    EXPECT_FALSE(send_password_reset_code(*c, str("40"), str("pbx.example:8443")));
    EXPECT_EQ(recover(), "");
    setting(setting_recovery_duration, "3600");
    // Every name answers alike: an account without an e-mail address, a
    // name that is no account.
    EXPECT_TRUE(send_password_reset_code(*c, str("41"), str("pbx.example")));
    EXPECT_TRUE(send_password_reset_code(*c, str("49"), str("pbx.example")));
    EXPECT_TRUE(send_password_reset_code(*c, str("40"), str("nowhere.example")));
    EXPECT_EQ(recover(), "");
    ASSERT_TRUE(send_password_reset_code(*c, str("40"), str("pbx.example:8443")));
    std::string stored = recover();
    ASSERT_EQ(stored.size() > 23, true) << stored;
    EXPECT_EQ(stored.substr(16, 1), " ");
    EXPECT_EQ(stored.substr(stored.size() - 6), " reset");
    EXPECT_EQ(parse_seconds_ms(str(stored.substr(17, stored.size() - 23).c_str())), now_ms() + 3600000);
}

// A 16-character password of the allowed characters with more than 8
// distinct ones needs no code.
TEST_F(second_factor_test, strong_password_exemption) {
    struct strength {
        const char* password;
        bool exempt;
    } cases[] = {
        {"abcdefghiAAAAAAA", true},    // 9 distinct
        {"abcdefgAAAAAAAAA", false},   // 8 distinct
        {"abcdefgh.AAAAAAA", false},   // "." is not allowed
        {"!$+#*_-abAAAAAAA", true},
        {"abcdefghiAAAAAA", false},    // 15 bytes
        {"abcdefghiAAAAAAAA", false},  // 17 bytes
    };
    for (const strength& s : cases) {
        set_ext(a40, "web_pass", s.password);
        EXPECT_EQ(check_second_factor(a40, str()), s.exempt) << s.password;
    }
}

// The channels in the order of two_step_auth, each only when it can reach
// the account.
TEST_F(second_factor_test, channels_follow_the_setting) {
    setting(setting_two_step_auth, "sms email sms");
    EXPECT_EQ(text_of(second_factor_channels(a40)), "email");
    setting(setting_sms_provider, "provider");
    db_table& cells = memory_table(table_id::cells);
    int row = cells.new_row(false);
    cells.set(row, str("user"), str(a40, 0), db_write::none);
    EXPECT_EQ(text_of(second_factor_channels(a40)), "sms email sms");
    setting(setting_email_smtp, "");
    EXPECT_EQ(text_of(second_factor_channels(a40)), "sms sms");
    setting(setting_email_global, "cloud");
    EXPECT_EQ(text_of(second_factor_channels(a40)), "sms email sms");
    EXPECT_EQ(text_of(second_factor_channels(a41)), "");
}

// A phone may register with the web password only when the password
// policy finds it strong and no second factor is asked.
TEST_F(second_factor_test, registration_with_the_web_password) {
    EXPECT_FALSE(web_pass_registers(a40, str("Xq7#mZ2!pL9$wR4k")));  // a code is asked
    setting(setting_two_step_auth, "");
    EXPECT_TRUE(web_pass_registers(a40, str("Xq7#mZ2!pL9$wR4k")));
    EXPECT_FALSE(web_pass_registers(a40, str("1234")));  // weak by the "medium" policy
}
