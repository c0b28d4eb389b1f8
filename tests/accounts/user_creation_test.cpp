// Creating accounts, renaming them, and the trunks configured again when
// the domain's global numbers change.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../log_capture.h"
#include "accounts/account_lookup.h"
#include "accounts/user_creation.h"
#include "db/schema.h"
#include "system/registry.h"

namespace {

std::string user_text(const str& s) { return std::string(s.view()); }

std::vector<str> user_names(std::initializer_list<const char*> names) {
    std::vector<str> out;
    for (const char* n : names) out.emplace_back(n);
    return out;
}

std::vector<int32_t> configured_trunks;
void note_trunk_setup(int32_t trunk) { configured_trunks.push_back(trunk); }

// Domains 1 and 2; trunks 4 and 6 of domain 1, trunk 5 of domain 2.
struct user_creation : testing::Test {
    void SetUp() override {
        init_tables();
        reset_registry_for_test();
        ctrl_write_registry(setting_ani_dom_admin, str("false"), false);
        db_table& trunks = memory_table(table_id::trunks);
        trunks.set(4, str("domain"), str("1"), db_write::none);
        trunks.set(5, str("domain"), str("2"), db_write::none);
        trunks.set(6, str("domain"), str("1"), db_write::none);
        configured_trunks.clear();
        user_creation_services_to_install().setup_trunk = note_trunk_setup;
    }
    void TearDown() override { user_creation_services_to_install().setup_trunk = nullptr; }

    static str cell(table_id table, int32_t id, const char* column) { return memory_table(table).get(id, str(column)); }
};

TEST_F(user_creation, names_their_kinds_and_rows) {
    str made = create_user(1, 0, user_names({"Alice", "401", "frontdesk", "+1", "+49 (30) 123-45"}), str("extensions"),
                           true, false);
    int32_t account = made.to_int();
    ASSERT_GT(account, 0);
    EXPECT_EQ(user_text(cell(table_id::users, account, "type")), "extensions");
    EXPECT_EQ(user_text(cell(table_id::users, account, "domain")), "1");
    int32_t primary = cell(table_id::users, account, "alias").to_int();
    EXPECT_EQ(user_text(cell(table_id::user_alias, primary, "name")), "alice");
    struct alias_case {
        const char* name;
        const char* type;
        const char* display;
    };
    const alias_case cases[] = {
        {"alice", "acc", "Alice"},  {"401", "acc", "401"}, {"frontdesk", "did", "frontdesk"},
        {"+1", "did", "+1"},        {"+493012345", "did", "+49 (30) 123-45"},
    };
    for (const alias_case& c : cases) {
        account_alias found = find_account_alias(1, str(c.name));
        EXPECT_EQ(found.account, account) << c.name;
        EXPECT_EQ(user_text(cell(table_id::user_alias, found.alias, "type")), c.type) << c.name;
        EXPECT_EQ(user_text(cell(table_id::user_alias, found.alias, "display")), c.display) << c.name;
        EXPECT_EQ(user_text(cell(table_id::user_alias, found.alias, "domain")), "1") << c.name;
    }
    // The global numbers changed: every trunk of the domain, in id order.
    EXPECT_EQ(configured_trunks, (std::vector<int32_t>{4, 6}));
    EXPECT_EQ(domain_global_numbers(1), (std::set<str>{str("+1"), str("+493012345")}));
}

TEST_F(user_creation, refusals_change_nothing) {
    ASSERT_EQ(user_text(create_user(1, 0, user_names({"100", "+4930100"}), str("extensions"), true, false)), "1");
    configured_trunks.clear();
    uint32_t users = memory_table(table_id::users).row_count();
    uint32_t aliases = memory_table(table_id::user_alias).row_count();
    struct refusal_case {
        int32_t domain;
        std::vector<str> names;
        const char* kind;
        bool admin;
        bool per_domain;
        const char* word;
    };
    const refusal_case cases[] = {
        {1, user_names({"200"}), "Extensions", true, false, "invalid_user_type"},
        {1, user_names({}), "nothing", true, false, "invalid_user_type"},
        {1, user_names({}), "extensions", true, false, "no_username"},
        {1, user_names({"  ", "-"}), "extensions", true, false, "no_username"},
        {1, user_names({"201", "100"}), "hunts", true, false, "user_exists"},
        {2, user_names({"+49 30 100"}), "extensions", true, false, "user_exists"},  // "+" names system-wide
        {1, user_names({"+4930200"}), "extensions", false, false, "user_exists"},   // no leave for "+" names
    };
    for (const refusal_case& c : cases) {
        EXPECT_EQ(user_text(create_user(c.domain, 0, c.names, str(c.kind), c.admin, c.per_domain)), c.word);
        EXPECT_EQ(memory_table(table_id::users).row_count(), users) << c.word;
        EXPECT_EQ(memory_table(table_id::user_alias).row_count(), aliases) << c.word;
    }
    EXPECT_TRUE(configured_trunks.empty());
    // The same name in another domain, and a "+" name that the domain import
    // checks in its own domain only.
    EXPECT_NE(user_text(create_user(2, 0, user_names({"100"}), str("extensions"), true, false)), "user_exists");
    EXPECT_NE(user_text(create_user(2, 0, user_names({"+4930100"}), str("extensions"), true, true)), "user_exists");
    // With the system's leave a domain administrator sets up "+" names.
    ctrl_write_registry(setting_ani_dom_admin, str("true"), false);
    EXPECT_NE(user_text(create_user(1, 0, user_names({"+4930200"}), str("extensions"), false, false)), "user_exists");
}

TEST_F(user_creation, renaming_replaces_every_alias) {
    ASSERT_EQ(user_text(create_user(1, 0, user_names({"300", "+4930300"}), str("extensions"), true, false)), "1");
    int32_t old_primary = cell(table_id::users, 1, "alias").to_int();
    configured_trunks.clear();
    // Its own names are no clash and need no leave.
    EXPECT_EQ(user_text(create_user(1, 1, user_names({"300", "+4930300"}), str("extensions"), false, false)), "1");
    int32_t new_primary = cell(table_id::users, 1, "alias").to_int();
    EXPECT_NE(new_primary, old_primary);
    EXPECT_FALSE(memory_table(table_id::user_alias).exists(old_primary));
    EXPECT_EQ(memory_table(table_id::user_alias).count(str("user"), str("1")), 2);
    EXPECT_TRUE(configured_trunks.empty());  // same global numbers
    EXPECT_EQ(user_text(create_user(1, 1, user_names({"301"}), str("extensions"), true, false)), "1");
    EXPECT_EQ(configured_trunks, (std::vector<int32_t>{4, 6}));
}

TEST_F(user_creation, what_is_logged) {
    log_capture log(log_category::config, 5);
    create_user(1, 0, user_names({"bob smith"}), str("extensions"), true, false);
    create_user(1, 0, user_names({"Bob Smith"}), str("extensions"), true, false);
    create_user(1, 0, user_names({}), str("extensions"), true, false);
    std::string text = log.text();
    EXPECT_NE(text.find("Create user: Invalid username bob smith"), std::string::npos) << text;
    EXPECT_NE(text.find("Creating new user with id 1"), std::string::npos) << text;
    EXPECT_NE(text.find("Add user alias with id 1"), std::string::npos) << text;
    EXPECT_NE(text.find("Set type extensions for user id 1"), std::string::npos) << text;
    EXPECT_NE(text.find("Create user: The name Bob Smith is already in use"), std::string::npos) << text;
    EXPECT_NE(text.find("No username provided"), std::string::npos) << text;
    EXPECT_EQ(find_account(1, str("bob smith")), 1);
    // A new user's alias is no warning.
    log_capture warnings(log_category::config, 3);
    create_user(1, 0, user_names({"carol"}), str("extensions"), true, false);
    EXPECT_NE(find_account(1, str("carol")), 0);
    EXPECT_EQ(warnings.text().find("Add user alias"), std::string::npos) << warnings.text();
}

}  // namespace
