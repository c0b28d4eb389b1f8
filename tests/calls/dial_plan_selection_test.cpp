// The dial plan of an account's calls, the language of a call by the
// caller's number, and a domain's emergency numbers.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "calls/call_account_services.h"
#include "calls/dial_plan_selection.h"
#include "calls/emergency_numbers.h"
#include "db/row_domain.h"
#include "db/schema.h"

namespace {

// Settings keyed by account and column name, which the tests fill and plan_setting reads. A
// missing key reads as an empty str.
std::map<std::pair<int32_t, std::string>, std::string> plan_settings;

str plan_setting(int32_t account, const str& column) {
    auto it = plan_settings.find({account, std::string(column.view())});
    return it == plan_settings.end() ? str() : str(it->second.c_str());
}
// Account 1 is the only extension, so account 2 takes the path on which agent and room settings
// have no effect.
bool plan_is_extension(int32_t account) { return account == 1; }
int32_t plan_domain(int32_t) { return 1; }
// Adding 1000 keeps a group's plan apart from the stored plans 1 to 4: group 9 gives 1009.
int32_t plan_acd(int32_t, int32_t group, int32_t) { return 1000 + group; }
str plan_normalize(int32_t, const str& text) { return text.replace_all(str("-"), str()); }

struct dial_plan_fixture : testing::Test {
    void SetUp() override {
        init_tables();
        plan_settings.clear();
        call_account_services& a = call_account_services_to_install();
        a.account_setting = plan_setting;
        a.account_is_extension = plan_is_extension;
        a.normalize_number = plan_normalize;
        call_trunk_services_to_install().acd_dial_plan = plan_acd;
        db_account_services_to_install().account_domain = plan_domain;
        // Rows are added until number 4 exists, then 3 is removed, so that the tests have a plan
        // number that names no row.
        db_table& plans = memory_table(table_id::dial_plan);
        while (!plans.exists(4)) plans.new_row(false);
        plans.delete_row(3);  // a deleted plan
        db_table& domains = memory_table(table_id::domains);
        // The tests and plan_domain address this row as domain 1. Its default plan 2 is neither a
        // room plan nor an account's own plan, so a result of 2 can only mean the fallback.
        domains.set(domains.new_row(false), str("default_dialplan"), str("2"), db_write::none);
        domains.set(1, str("roomdp0"), str("1"), db_write::none);
        domains.set(1, str("roomdp1"), str("4"), db_write::none);
        db_table& users = memory_table(table_id::users);
        users.new_row(false);
        users.new_row(false);
        // The plan test overwrites both own plans for each case it runs.
        users.set(1, str("dial_plan"), str("4"), db_write::none);
        users.set(2, str("dial_plan"), str("1"), db_write::none);
    }
    // The service tables outlive a test, so what SetUp installed is taken out again. In the
    // database services only account_domain was set, and only that is reset.
    void TearDown() override {
        call_account_services_to_install() = call_account_services{};
        call_trunk_services_to_install() = call_trunk_services{};
        db_account_services_to_install().account_domain = nullptr;
    }
};

// An extension's agent group comes first, then the plan of a checked-in hotel room, then the
// account's own plan, and last the domain's default. "agent with group" owns plan 4 but gets 1009,
// and "room level 1" owns plan 1 but gets roomdp1, which is 4. Levels 0, 2 and empty use roomdp0.
TEST_F(dial_plan_fixture, plans_of_agents_rooms_and_accounts) {
    struct plan_case {
        const char* name;
        int32_t account;
        const char* use_acd_dp;
        const char* acdani;
        const char* euse;
        const char* checked_in;
        const char* access_level;
        const char* own_plan;
        int32_t expected;
    };
    const plan_case cases[] = {
        {"own plan", 1, "", "", "", "", "", "4", 4},
        {"agent with group", 1, "true", "9", "", "", "", "4", 1009},
        {"agent without group", 1, "true", "0", "", "", "", "4", 4},
        {"agent without group in a room", 1, "true", "", "hotel", "true", "1", "4", 4},
        {"room level 1", 1, "", "", "hotel", "true", "1", "1", 4},
        {"room level 0", 1, "", "", "hotel", "true", "0", "4", 1},
        {"room level 2", 1, "", "", "hotel", "true", "2", "4", 1},
        {"room level empty", 1, "", "", "hotel", "true", "", "4", 1},
        {"room not checked in", 1, "", "", "hotel", "false", "1", "1", 1},
        {"deleted plan", 1, "", "", "", "", "", "3", 2},
        {"no plan", 1, "", "", "", "", "", "", 2},
        {"non-extension never agent or room", 2, "true", "9", "hotel", "true", "1", "1", 1},
    };
    db_table& users = memory_table(table_id::users);
    for (const plan_case& c : cases) {
        // Keys include the account, so without this clear the entries for account 1 would still be
        // there when a case for account 2 runs.
        plan_settings.clear();
        plan_settings[{c.account, "use_acd_dp"}] = c.use_acd_dp;
        plan_settings[{c.account, "euse"}] = c.euse;
        plan_settings[{c.account, "checked_in"}] = c.checked_in;
        plan_settings[{c.account, "access_level"}] = c.access_level;
        // The group and the own plan live in the users row, while the other four inputs go through
        // the settings service.
        users.set(c.account, str("acdani"), str(c.acdani), db_write::none);
        users.set(c.account, str("dial_plan"), str(c.own_plan), db_write::none);
        EXPECT_EQ(select_dial_plan(c.account), c.expected) << c.name;
    }
    // A room plan that names a deleted plan falls to the default.
    memory_table(table_id::domains).set(1, str("roomdp0"), str("3"), db_write::none);
    // The last table case cleared the settings and wrote only those of account 2, so account 1 has
    // no access level here. That selects roomdp0, now 3, and the deleted plan gives way to default
    // 2.
    plan_settings[{1, "euse"}] = "hotel";
    plan_settings[{1, "checked_in"}] = "true";
    EXPECT_EQ(select_dial_plan(1), 2);
}

TEST_F(dial_plan_fixture, language_by_country_prefix) {
    db_table& domains = memory_table(table_id::domains);
    // The mixed case shows which path was taken: the domain's language comes back as stored, "Es",
    // while an entry's "EN" comes back as "en".
    domains.set(1, str("lang_audio"), str("Es"), db_write::none);
    struct language_case {
        const char* patterns;
        const char* number;
        const char* expected;
    };
    // An entry is a country prefix, a colon and a language, with one or more spaces between
    // entries. "+12015550123" begins with 1 after the plus, so "1:EN" answers "en".
    const language_case cases[] = {
        {"49:de 1:EN", "+4930123", "de"},
        {"49:de  1:EN", "+12015550123", "en"},
        {"49:de 1:EN", "+33123456", "Es"},   // no entry: the domain's language unchanged
        {"49:de 1:EN", "4930123", "Es"},     // no "+": never by prefix
        {"4:fr 49:de", "+4930123", "fr"},    // the first matching entry wins
        {"49: 4:it", "+4930123", "it"},      // a matching entry without language is passed over
        {":de 49", "+4930123", "Es"},        // no prefix, no language
        {"", "+4930123", "Es"},
    };
    for (const language_case& c : cases) {
        domains.set(1, str("lang_patterns"), str(c.patterns), db_write::none);
        EXPECT_EQ(call_language(1, str(c.number)), c.expected) << c.patterns << " " << c.number;
    }
}

TEST_F(dial_plan_fixture, emergency_numbers_exact_and_normalised) {
    db_table& domains = memory_table(table_id::domains);
    // The extra spaces check that empty pieces take no position: 911 is 0, 112 is 1 and 9-9-9 is
    // 2.
    domains.set(1, str("e911"), str(" 911  112 9-9-9"), db_write::none);
    struct emergency_case {
        const char* number;
        bool exact;
        int32_t index;
    };
    // The exact test compares with the entry as written, the index lookup with the entry after
    // normalising. Stored 9-9-9 becomes 999, so dialled "999" has index 2 but is not exact, and
    // dialled "9-9-9" is exact but has index -1. "11" shows that part of an entry is no match.
    const emergency_case cases[] = {
        {"911", true, 0}, {"112", true, 1}, {"9-1-1", false, -1}, {"999", false, 2},
        {"9-9-9", true, -1}, {"", false, -1}, {"11", false, -1},
    };
    for (const emergency_case& c : cases) {
        EXPECT_EQ(is_emergency_number(1, str(c.number)), c.exact) << c.number;
        EXPECT_EQ(emergency_number_index(1, str(c.number)), c.index) << c.number;
    }
    // A dialled 9-1-1, normalised by the caller, is found by its index.
    EXPECT_EQ(emergency_number_index(1, plan_normalize(1, str("9-1-1"))), 0);
    // The list belongs to domain 1, and domain 2 has no row here.
    EXPECT_FALSE(is_emergency_number(2, str("911")));

    // A call counts as an emergency by the mark in its priority column, so a new row without the
    // mark does not.
    db_table& cobjs = memory_table(table_id::cobjs);
    int call = cobjs.new_row(false);
    EXPECT_FALSE(is_emergency_call(call));
    cobjs.set(call, str("priority"), str("911"), db_write::none);
    EXPECT_TRUE(is_emergency_call(call));
}

}  // namespace
