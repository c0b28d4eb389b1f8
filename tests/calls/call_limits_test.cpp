// Call limits of the system, a domain and its trunk calls; night service by
// service flags; the spam decision by list status and score.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "calls/call_account_services.h"
#include "calls/call_limits.h"
#include "db/row_domain.h"
#include "db/schema.h"
#include "system/registry.h"

namespace {

std::map<int32_t, std::string> limits_flag_state;
std::map<std::pair<int32_t, std::string>, std::string> limits_settings;
trunk_call_counts limits_trunk_counts;
std::vector<int32_t> limits_notices;

str limits_srvflag(int32_t account) { return str(limits_flag_state[account].c_str()); }
int32_t limits_find(int32_t domain, const str& name) {
    str lower = name.to_lower();
    if (domain != 1) return 0;
    return lower == "day" ? 2 : lower == "lunch" ? 3 : lower == "bob" ? 4 : 0;
}
str limits_normalize(int32_t, const str& text) { return text.replace_all(str("-"), str()); }
str limits_setting(int32_t account, const str& column) {
    return str(limits_settings[{account, std::string(column.view())}].c_str());
}
trunk_call_counts limits_count(int32_t) { return limits_trunk_counts; }
void limits_notify(int32_t, int32_t count, int32_t, int32_t) { limits_notices.push_back(count); }

struct call_limits_fixture : testing::Test {
    void SetUp() override {
        init_tables();
        reset_registry_for_test();
        limits_flag_state.clear();
        limits_settings.clear();
        limits_notices.clear();
        limits_trunk_counts = {};
        call_account_services& a = call_account_services_to_install();
        a.srvflag_state = limits_srvflag;
        a.normalize_number = limits_normalize;
        a.account_setting = limits_setting;
        call_trunk_services& t = call_trunk_services_to_install();
        t.count_trunk_calls = limits_count;
        t.notify_trunk_call_threshold = limits_notify;
        db_account_services_to_install().find_account = limits_find;
        db_table& users = memory_table(table_id::users);
        const char* types[] = {"extensions", "srvflags", "srvflags", "extensions"};
        for (const char* type : types) users.set(users.new_row(false), str("type"), str(type), db_write::none);
        db_table& domains = memory_table(table_id::domains);
        while (!domains.exists(2)) domains.new_row(false);
    }
    void TearDown() override {
        call_account_services_to_install() = call_account_services{};
        call_trunk_services_to_install() = call_trunk_services{};
        db_account_services_to_install().find_account = nullptr;
    }
    static void calls_in(int32_t domain, int n) {
        db_table& cobjs = memory_table(table_id::cobjs);
        for (int i = 0; i < n; ++i) cobjs.set(cobjs.new_row(false), str("domain"), str(domain, 0), db_write::none);
    }
};

TEST_F(call_limits_fixture, system_and_domain_limits_admit_up_to_the_maximum) {
    struct limit_case {
        const char* system_max;
        const char* domain_max;
        int present_in_domain;
        int present_elsewhere;
        int new_calls;
        bool admitted;
    };
    const limit_case cases[] = {
        {"10", "", 5, 5, 1, false},   // 10 present: one more is refused
        {"10", "", 5, 4, 1, true},    // 9 present: admitted
        {"", "", 50, 50, 1, true},    // no limit anywhere
        {"", "0", 0, 0, 1, false},    // a domain maximum of 0 refuses every call
        {"", "none", 0, 0, 1, false}, // a text without digits counts as 0
        {"", "3", 2, 9, 1, true},     // other domains' calls do not count
        {"", "3", 2, 0, 2, false},    // a page of two phones is refused as a whole
    };
    for (const limit_case& c : cases) {
        init_tables();
        while (!memory_table(table_id::domains).exists(2)) memory_table(table_id::domains).new_row(false);
        ctrl_write_registry(setting_max_calls, str(c.system_max), false);
        memory_table(table_id::domains).set(1, str("max_calls"), str(c.domain_max), db_write::none);
        calls_in(1, c.present_in_domain);
        calls_in(2, c.present_elsewhere);
        EXPECT_EQ(check_call_limits(1, c.new_calls, false), c.admitted)
            << c.system_max << "/" << c.domain_max << " " << c.present_in_domain << "+" << c.present_elsewhere;
    }
}

TEST_F(call_limits_fixture, trunk_calls_notify_before_they_are_refused) {
    db_table& domains = memory_table(table_id::domains);
    domains.set(1, str("max_trunk_notify"), str("5"), db_write::none);
    // Without "max_trunk_calls" the threshold is never checked.
    limits_trunk_counts = {6, 6, 0};
    EXPECT_TRUE(check_call_limits(1, 1, true));
    EXPECT_TRUE(limits_notices.empty());
    domains.set(1, str("max_trunk_calls"), str("6"), db_write::none);
    // Not from a trunk: the trunk limit plays no part.
    EXPECT_TRUE(check_call_limits(1, 1, false));
    EXPECT_TRUE(limits_notices.empty());
    const int32_t present[] = {3, 4, 5, 6};
    const bool admitted[] = {true, true, true, false};
    for (int i = 0; i < 4; ++i) {
        limits_trunk_counts = {present[i], present[i], 0};
        EXPECT_EQ(check_call_limits(1, 1, true), admitted[i]) << present[i];
    }
    // The notice sees every count (its own threshold test is the trunk
    // calls'), the refused seventh leg included.
    EXPECT_EQ(limits_notices, (std::vector<int32_t>{4, 5, 6, 7}));
}

TEST_F(call_limits_fixture, night_service_by_position) {
    limits_flag_state[2] = "true";
    struct night_case {
        const char* conditions;
        const char* destinations;
        const char* day_state;
        const char* expected;
    };
    const night_case cases[] = {
        {"#t", "1-00", "true", "100"},
        {"day #nday", "200 300", "true", "200"},
        {"day #nday", "200 300", "false", "300"},
        {"DAY", "200", "true", "200"},        // conditions compare in lower case
        {"bob", "200", "true", ""},           // not a service flag
        {"#nbob #t", "200 400", "true", "400"},
        {"nobody", "200", "true", ""},        // names no account
        {"day #t", "", "false", ""},          // lists of different length
        {"day  #t", "200  500", "false", "500"},  // empty positions are kept and skipped
        {"", "", "true", ""},
    };
    for (const night_case& c : cases) {
        limits_flag_state[2] = c.day_state;
        EXPECT_EQ(night_mode_destination(1, str(c.conditions), str(c.destinations)), c.expected)
            << c.conditions << " / " << c.destinations << " / " << c.day_state;
    }
}

TEST_F(call_limits_fixture, spam_by_list_status_and_score) {
    struct spam_case {
        const char* score;
        const char* user_anonymous;
        const char* domain_anonymous;
        const char* system_threshold;
        const char* user_threshold;
        bool spam;
    };
    const spam_case cases[] = {
        {"black", "", "", "100", "", true},
        {"white", "", "", "0", "", false},
        {"adrbook", "", "", "0", "", false},
        {"anonymous", "", "", "", "", false},     // 50 against 75
        {"anonymous", "", "80", "", "", true},    // the domain's anonymous score
        {"anonymous", "10", "80", "", "", false}, // the user's comes first
        {"75", "", "", "", "", true},             // equal to the default threshold
        {"74", "", "", "", "", false},
        {"60", "", "", "60", "", true},           // the system threshold
        {"60", "", "", "50", "70", false},        // the user's threshold first
        {"", "", "", "", "", false},              // empty counts as 0
        {"", "", "", "0", "", true},
    };
    db_table& cobjs = memory_table(table_id::cobjs);
    int call = cobjs.new_row(false);
    for (const spam_case& c : cases) {
        cobjs.set(call, str("score"), str(c.score), db_write::none);
        limits_settings[{4, "anonymous_spam_score"}] = c.user_anonymous;
        limits_settings[{4, "spam_threshold"}] = c.user_threshold;
        memory_table(table_id::domains).set(1, str("anonymous_spam_score"), str(c.domain_anonymous), db_write::none);
        ctrl_write_registry(setting_spam_threshold, str(c.system_threshold), false);
        EXPECT_EQ(call_is_spam(call, 4, 1), c.spam) << c.score << " " << c.domain_anonymous;
    }
    // Without an account the account's settings are not read.
    limits_settings[{0, "spam_threshold"}] = "1";
    cobjs.set(call, str("score"), str("50"), db_write::none);
    ctrl_write_registry(setting_spam_threshold, str(), false);
    EXPECT_FALSE(call_is_spam(call, 0, 1));
}

}  // namespace
