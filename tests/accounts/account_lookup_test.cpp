// Finding domains and accounts by name, the kinds and selections of
// accounts, and the name rules, over the real schema.
#include <gtest/gtest.h>

#include "accounts/account_kinds.h"
#include "accounts/account_lookup.h"
#include "core/format.h"
#include "db/schema.h"
#include "sip/name_addr.h"

namespace {

id_set lookup_ids(std::initializer_list<int> ids) {
    id_set out;
    for (int id : ids) out.insert(id);
    return out;
}

void lookup_cells(db_table& t, int id, std::initializer_list<std::pair<const char*, const char*>> cells) {
    for (auto& [c, v] : cells) t.set(id, str(c), str(v), db_write::none);
}

// Domain 3 "three.example" (alias "3.example" too), domain 5 with the alias
// "localhost"; accounts of domain 3: 1 "100" (also "+4930100"), 2 "alice"
// (disabled), 4 "frontdesk" (hunt group, disabled "True"); account 6 "100"
// of domain 5.
struct account_lookup : testing::Test {
    void SetUp() override {
        init_tables();
        db_table& domains = memory_table(table_id::domains);
        db_table& domain_names = memory_table(table_id::domain_alias);
        db_table& users = memory_table(table_id::users);
        db_table& names = memory_table(table_id::user_alias);
        lookup_cells(domains, 3, {{"name", "three.example"}});
        lookup_cells(domains, 5, {{"name", "five.example"}});
        lookup_cells(domain_names, 1, {{"domain", "3"}, {"name", "three.example"}});
        lookup_cells(domain_names, 2, {{"domain", "3"}, {"name", "3.example"}});
        lookup_cells(domain_names, 4, {{"domain", "5"}, {"name", "localhost"}});
        lookup_cells(users, 1, {{"type", "extensions"}, {"domain", "3"}, {"alias", "1"}});
        lookup_cells(users, 2, {{"type", "extensions"}, {"domain", "3"}, {"alias", "3"}, {"disabled", "true"}});
        lookup_cells(users, 4, {{"type", "hunts"}, {"domain", "3"}, {"alias", "4"}, {"disabled", "True"}});
        lookup_cells(users, 6, {{"type", "Extensions"}, {"domain", "5"}, {"alias", "6"}});
        lookup_cells(names, 1, {{"user", "1"}, {"domain", "3"}, {"name", "100"}});
        lookup_cells(names, 2, {{"user", "1"}, {"domain", "3"}, {"name", "+4930100"}});
        lookup_cells(names, 3, {{"user", "2"}, {"domain", "3"}, {"name", "alice"}});
        lookup_cells(names, 4, {{"user", "4"}, {"domain", "3"}, {"name", "frontdesk"}});
        lookup_cells(names, 6, {{"user", "6"}, {"domain", "5"}, {"name", "100"}});
        // A later alias of the same name in domain 3: the lower row wins.
        lookup_cells(names, 7, {{"user", "4"}, {"domain", "3"}, {"name", "100"}});
        // An alias whose account is no number.
        lookup_cells(names, 8, {{"user", "x"}, {"domain", "3"}, {"name", "ghost"}});
    }
};

TEST_F(account_lookup, domains_by_name) {
    EXPECT_EQ(find_domain(str("three.example")), 3);
    EXPECT_EQ(find_domain(str("3.EXAMPLE")), 3);
    EXPECT_EQ(find_domain(str("nowhere.example")), 5);  // the domain with "localhost"
    EXPECT_EQ(find_domain(str("")), 0);
    EXPECT_EQ(find_domain_exact(str("Three.Example")), 3);
    EXPECT_EQ(find_domain_exact(str("nowhere.example")), 0);
    memory_table(table_id::domain_alias).delete_row(4);
    EXPECT_EQ(find_domain(str("nowhere.example")), 0);
}

TEST_F(account_lookup, accounts_by_name) {
    EXPECT_EQ(find_account(3, str("100")), 1);
    EXPECT_EQ(find_account(3, str("FrontDesk")), 4);  // "True" is no "true"
    EXPECT_EQ(find_account(3, str("alice")), 0);      // disabled
    EXPECT_EQ(find_account(3, str("ghost")), 0);
    EXPECT_EQ(find_account(5, str("100")), 6);
    EXPECT_EQ(find_account(0, str("100")), 0);
    EXPECT_EQ(find_account_alias(3, str("FrontDesk")).account, 0);  // no case folding
    account_alias found = find_account_alias(3, str("+4930100"));
    EXPECT_EQ(found.account, 1);
    EXPECT_EQ(found.alias, 2);
    EXPECT_EQ(find_account_alias(3, str("alice")).alias, 0);
    found = find_account_alias_any_domain(str("100"));
    EXPECT_EQ(found.account, 1);
    EXPECT_EQ(found.alias, 1);
    EXPECT_TRUE(account_is_disabled(2));
    EXPECT_FALSE(account_is_disabled(4));
}

TEST_F(account_lookup, accounts_by_address) {
    EXPECT_EQ(find_account_by_address(str("100@3.example")), 1);
    EXPECT_EQ(find_account_by_address(str("100@THREE.example")), 1);
    EXPECT_EQ(find_account_by_address(str("100@other.example")), 6);  // localhost domain
    EXPECT_EQ(find_account_by_address(str("100")), 0);
    EXPECT_EQ(find_account_by_address(str("@@100@@3.example")), 1);
}

TEST_F(account_lookup, user_uri_of_a_domain) {
    EXPECT_EQ(domain_user_uri(3, str("1234")), "<sip:1234@three.example>");
}

TEST_F(account_lookup, kinds_and_enabled_selections) {
    EXPECT_TRUE(account_is_extension(1));
    EXPECT_TRUE(account_is_extension(2));
    EXPECT_FALSE(account_is_extension(6));  // "Extensions"
    EXPECT_FALSE(account_is_extension(0));
    EXPECT_FALSE(account_is_extension(99));
    EXPECT_TRUE(account_is_hunt_group(4));
    EXPECT_FALSE(account_is_acd(4));
    memory_table(table_id::users).set(7, str("type"), str("srvflags"), db_write::none);
    EXPECT_TRUE(account_is_service_flag(7));
    EXPECT_EQ(select_enabled_accounts(str("domain"), str("3")), lookup_ids({1, 4}));
    EXPECT_EQ(select_enabled_accounts2(str("domain"), str("3"), str("type"), str("extensions")), lookup_ids({1}));
}

TEST_F(account_lookup, unknown_names) {
    struct name_case {
        const char* user;
        bool unknown;
    };
    const name_case cases[] = {
        {"anonymous", true}, {"12 34", true}, {"12", true},   {"+1", true},      {"", true},
        {"1a2", true},       {"1+2", true},   {"++1", true},  {"+49", false},    {"112", false},
        {"5551234", false},  {"100", false},  {"frontdesk", false},
    };
    for (const name_case& c : cases) {
        name_addr address(str("<sip:%s@three.example>", format_arg_str(str(c.user))));
        EXPECT_EQ(is_unknown_name_address(3, address), c.unknown) << c.user;
    }
}

TEST(account_durations, units_and_blanks) {
    struct duration_case {
        const char* text;
        int32_t seconds;
    };
    const duration_case cases[] = {
        {"4w", 4 * 604800}, {"90", 90}, {"1.5h", 3600},  {"2 d", 2 * 86400}, {"5M", 5},          {"x", 0},
        {"", 0},            {" ", 0},   {"10s", 10},     {"3 m ", 180},      {"-1d", -86400},    {"\t7h\r\n", 7 * 3600},
        {"99999999w", 2147483647},      {"-99999999w", -2147483647 - 1},
    };
    for (const duration_case& c : cases) EXPECT_EQ(parse_duration(str(c.text)), c.seconds) << c.text;
}

TEST(account_name_rules, domain_and_account_names) {
    struct name_case {
        const char* name;
        bool domain_ok;
        bool account_ok;
    };
    const name_case cases[] = {
        {"pbx.example.com", true, true},
        {"pbx.example.com.", true, true},
        {"my-pbx.example", true, true},
        {"a", true, true},
        {".example", false, true},
        {"-pbx.example", false, true},
        {"pbx..example", false, true},
        {"pbx-.example", false, true},
        {"pbx.-example", false, true},
        {"pbx-", false, true},
        {"pbx_1", false, true},
        {"Pbx", false, false},
        {"", false, false},
        {"+4930123", false, true},
        {"+49 30", false, false},
        {"+4a", false, false},
        {"+", false, true},
        {"bob smith", false, false},
        {"x\xc3\xa4", false, false},
    };
    for (const name_case& c : cases) {
        EXPECT_EQ(valid_domain_name(str(c.name)), c.domain_ok) << c.name;
        EXPECT_EQ(valid_account_name(str(c.name)), c.account_ok) << c.name;
    }
}

}  // namespace
