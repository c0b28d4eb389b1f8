// The change log of accounts (a week kept, pruned from the oldest entry on)
// and the securing of an extension's secrets, which writes to it.
#include "accounts/extension_change_log.h"

#include <string>
#include <vector>

#include "../log_capture.h"
#include "account_fixture.h"
#include "accounts/extension_security.h"
#include "accounts/password_rules.h"
#include "tests/test_util.h"

namespace {

struct change_log : account_world {
    // The account's entries as "time who@address: message", oldest first.
    static std::vector<std::string> entries(int32_t account) {
        disk_table& log = disk_table_of(table_id::extlog);
        std::vector<std::string> out;
        for (int id : log.select(str("u"), str(account, 0)))
            out.push_back(text(log.get(id, str("t"))) + " " + text(log.get(id, str("w"))) + "@" +
                          text(log.get(id, str("a"))) + ": " + text(log.get(id, str("m"))));
        return out;
    }
    static void entry_at(int32_t account, const char* time, const char* message) {
        disk_table& log = disk_table_of(table_id::extlog);
        int id = log.new_row(false);
        log.set(id, str("u"), str(account, 0), false);
        log.set(id, str("t"), str(time), false);
        log.set(id, str("m"), str(message), true);
    }
};

TEST_F(change_log, entries_older_than_a_week_go_at_the_next_addition) {
    entry_at(a40, "1699308800.000", "eight days old");
    entry_at(a40, "garbled", "unreadable time");
    entry_at(a40, "1699990000.000", "today");
    entry_at(a41, "1600000000.000", "another account");
    add_extlog_entry(a40, {str("192.0.2.1"), str("admin")}, str("Reset extension"));
    EXPECT_EQ(entries(a40),
              (std::vector<std::string>{"1699990000.000 @: today", "1700000000.000 admin@192.0.2.1: Reset extension"}));
    // Other accounts are pruned only when they get an entry themselves; an
    // entry without a session has no address and no name.
    EXPECT_EQ(entries(a41).size(), 1u);
    hand_wall_ms = 1700000000000 + 604800 * 1000ull + 1;
    add_extlog_entry(a41, {}, str("DND set to true set from phone"));
    EXPECT_EQ(entries(a41), std::vector<std::string>{"1700604800.001 @: DND set to true set from phone"});
    add_extlog_entry(a40, {}, str("next"));
    EXPECT_EQ(entries(a40), (std::vector<std::string>{"1700604800.001 @: next"}));
}

TEST_F(change_log, securing_replaces_only_weak_secrets) {
    const char* strong = "aZ!q#Wm%k9";
    struct secure_case {
        int extension;  // 40 or 41 (a repeated log text would be folded)
        const char* policy;
        const char* password;
        const char* web_pass;
        const char* pin;
        const char* logged;  // the change-log text; empty for none
    };
    const secure_case cases[] = {
        {40, "medium", strong, strong, "135797", ""},
        {40, "medium", strong, strong, "1234", "Secure extension by settings passwords and PIN (PIN)"},
        {40, "high", "", "abc", "1111", "Secure extension by settings passwords and PIN (SIP HTTP PIN)"},
        {41, "low", "", "", "", ""},
    };
    for (const secure_case& c : cases) {
        SCOPED_TRACE(std::string(c.policy) + " " + c.logged);
        int32_t who = c.extension == 40 ? a40 : a41;
        disk_table_of(table_id::extlog).delete_all();
        setting(setting_password_policy, c.policy);
        set_ext(who, "password", c.password);
        set_ext(who, "web_pass", c.web_pass);
        set_ext(who, "mb_pin", c.pin);
        log_capture log(log_category::app, 5);
        secure_extension(who, {str("192.0.2.1"), str("admin")});
        std::vector<std::string> logged = entries(who);
        if (*c.logged == 0) {
            EXPECT_TRUE(logged.empty());
            EXPECT_NE(log.text().find("User " + std::to_string(c.extension) +
                                      "@pbx.example already has secure password and PIN"),
                      std::string::npos);
            EXPECT_EQ(ext(who, "password"), c.password);
            continue;
        }
        ASSERT_EQ(logged.size(), 1u);
        EXPECT_EQ(logged[0], std::string("1700000000.000 admin@192.0.2.1: ") + c.logged);
        std::string labels = c.logged;
        // Each weak secret has a new random value that passes; each strong
        // one is kept.  The new values are not logged.
        for (auto [column, label, old] :
             {std::tuple{"password", "SIP", c.password}, std::tuple{"web_pass", "HTTP", c.web_pass},
              std::tuple{"mb_pin", "PIN", c.pin}}) {
            std::string now = ext(who, column);
            if (labels.find(label) == std::string::npos) {
                EXPECT_EQ(now, old) << column;
                continue;
            }
            EXPECT_EQ(now.size(), std::string(column) == "mb_pin" ? 10u : 16u) << column;
            EXPECT_EQ(log.text().find(now), std::string::npos);
        }
        if (labels.find("SIP") != std::string::npos) {
            std::string now = ext(who, "password");
            EXPECT_TRUE(password_in_history(row_of(who), str("sip_hist"), str(now.c_str())));
        }
    }
}

}  // namespace
