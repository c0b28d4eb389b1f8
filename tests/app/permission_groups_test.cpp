// Permission groups at start: the conversion of the legacy permission
// columns (read from the stored row files, which the schema no longer
// declares), the merge and naming of the groups made, and the default group
// of every domain.  Translations are "[language]page/item" here.
#include "accounts/permission_groups.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "accounts/group_rows.h"
#include "app/wiring.h"
#include "core/file.h"
#include "core/format.h"
#include "db/row_file.h"
#include "db/schema.h"
#include "system/registry.h"
#include "tests/test_util.h"

namespace {

void no_setting(int, str& out) { out.clear(); }

str fake_translation(const str& page, const str& item, const str& language) {
    return str("[%s]%s/%s", format_arg_str(language), format_arg_str(page), format_arg_str(item));
}

using columns = std::map<std::string, std::string>;

// The XML row file of a row, as older versions wrote them.
void write_row(const char* table, int id, const columns& values) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<row>";
    for (const auto& [name, value] : values) xml += "<" + name + ">" + value + "</" + name + ">";
    xml += "</row>";
    write_file(str(xml.c_str()), str("%s/%d.xml", format_arg_cstr(table), format_arg_int(id)));
}

struct permission_groups : testing::Test {
    db_table& groups = memory_table(table_id::groups);
    db_table& members = memory_table(table_id::group_members);
    db_table& access = memory_table(table_id::group_access);
    db_table& permissions = memory_table(table_id::group_permissions);

    void SetUp() override {
        install_wiring();
        set_db_setting_reader(no_setting);
        reset_registry_for_test();
        group_services_to_install().translate_text = fake_translation;
        write_row("domains", 1, {{"lang_web", "de"}});
    }
    // An account: its "users" row, its primary alias and the row of its
    // type, all with the account's id; `legacy` goes into the type's row,
    // `subscribe` into the users row.
    void account(int id, const char* name, const char* type = "extensions", const columns& legacy = {},
                 const char* subscribe = "", int domain = 1) {
        std::string d = std::to_string(domain), i = std::to_string(id);
        columns user{{"alias", i}, {"domain", d}, {"type", type}, {"id", i}};
        if (*subscribe) user["dialog_subscribe"] = subscribe;
        write_row("users", id, user);
        write_row("user_alias", id, {{"user", i}, {"domain", d}, {"name", name}});
        columns row = legacy;
        row["display"] = name;  // never an empty file
        write_row(type, id, row);
    }
    void start() {
        init_tables();
        init_permission_groups();
    }

    std::string get(db_table& t, int id, const char* column) { return text(t.get(id, str(column))); }
    // The values of a column of a group's side-table rows, in row order.
    std::vector<std::string> of(db_table& t, int group, const char* column) {
        std::vector<std::string> out;
        for (int id : t.select(str("ref"), str(group, 0))) out.push_back(get(t, id, column));
        return out;
    }
    std::vector<int> all_groups() {
        std::vector<int> out;
        for (int id : groups.all_rows()) out.push_back(id);
        return out;
    }
    using texts = std::vector<std::string>;
};

// Without legacy columns and without grpdef "add" nothing is made, so the
// next start converts again (and then finds a list).
TEST_F(permission_groups, nothing_to_convert_leaves_the_conversion_for_the_next_start) {
    account(1, "201");
    account(2, "202");
    start();
    EXPECT_EQ(groups.row_count(), 0u);
    write_row("extensions", 1, {{"teach", "*"}});
    init_permission_groups();
    EXPECT_EQ(groups.row_count(), 1u);
}

// grpdef "add": one default group per domain without a public group, made
// once.
TEST_F(permission_groups, default_group_once_per_domain) {
    write_row("domains", 2, {{"lang_web", "fr"}});
    account(1, "201");
    start();
    ctrl_write_setting(setting_grpdef, str("add"));
    init_permission_groups();
    ASSERT_EQ(all_groups(), (std::vector<int>{1, 2}));
    for (int g : {1, 2}) {
        EXPECT_EQ(get(groups, g, "domain"), std::to_string(g));
        EXPECT_EQ(get(groups, g, "scope"), "public");
        EXPECT_EQ(of(members, g, "user"), texts{"*"});
        EXPECT_EQ(of(permissions, g, "name"), (texts{"call", "cell", "blf", "pickup", "web", "app", "ahrec", "page"}));
    }
    EXPECT_EQ(get(groups, 1, "name"), "[de]g/default");
    EXPECT_EQ(get(groups, 2, "name"), "[fr]g/default");
    init_permission_groups();
    ensure_default_group(1);
    EXPECT_EQ(groups.row_count(), 2u);
    EXPECT_EQ(members.row_count(), 2u);
    EXPECT_EQ(permissions.row_count(), 16u);
    // Only exactly "add" asks for it.
    ctrl_write_setting(setting_grpdef, str("Add"));
    write_row("domains", 3, {{"lang_web", "en"}});
    init_tables();
    init_permission_groups();
    EXPECT_EQ(groups.row_count(), 2u);
}

// A holder list "*": the holder may teach everybody.
TEST_F(permission_groups, holder_list_star_makes_a_public_group) {
    account(1, "201", "extensions", {{"teach", "*"}});
    start();
    ASSERT_EQ(all_groups(), std::vector<int>{1});
    EXPECT_EQ(get(groups, 1, "name"), "[de]usr_core_feature_codes/36");
    EXPECT_EQ(get(groups, 1, "scope"), "public");
    EXPECT_EQ(of(permissions, 1, "name"), texts{"teach"});
    EXPECT_EQ(of(members, 1, "user"), texts{"1"});
    EXPECT_EQ(access.row_count(), 0u);
}

// A target list: the listed extensions may call the account.
TEST_F(permission_groups, target_list_grants_the_listed_extensions) {
    account(1, "201", "extensions", {{"pcall", "202 203"}});
    account(2, "202");
    account(3, "203");
    account(4, "204", "extensions", {{"pcall", "999"}, {"pcc", "*"}});
    start();
    ASSERT_EQ(all_groups(), std::vector<int>{1});
    EXPECT_EQ(get(groups, 1, "name"), "[de]dom_groups/call (201)");
    EXPECT_EQ(get(groups, 1, "scope"), "specific");
    EXPECT_EQ(of(permissions, 1, "name"), texts{"call"});
    EXPECT_EQ(of(members, 1, "user"), (texts{"2", "3"}));
    EXPECT_EQ(of(access, 1, "user"), texts{"1"});
}

// Two holders of the same permission towards the same extension end up in
// one group, named anew with the word for a group and a counter; a public
// group and a specific one stay apart.
TEST_F(permission_groups, equal_groups_merge_and_get_numbered_names) {
    account(1, "201", "extensions", {{"barge", "202"}, {"teach", "*"}});
    account(2, "202");
    account(3, "203", "extensions", {{"barge", "202"}, {"teach", "202"}});
    start();
    // Made in column order: teach before barge.
    ASSERT_EQ(all_groups(), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(get(groups, 2, "name"), "[de]usr_im/group 1");
    EXPECT_EQ(of(permissions, 2, "name"), texts{"barge"});
    EXPECT_EQ(of(members, 2, "user"), (texts{"1", "3"}));
    EXPECT_EQ(of(access, 2, "user"), texts{"2"});
    EXPECT_EQ(get(groups, 1, "name"), "[de]usr_core_feature_codes/36");
    EXPECT_EQ(get(groups, 1, "scope"), "public");
    EXPECT_EQ(get(groups, 3, "name"), "[de]usr_core_feature_codes/36 (203)");
    EXPECT_EQ(get(groups, 3, "scope"), "specific");
    // The merged group's rows are gone with it.
    EXPECT_TRUE(of(members, 4, "user").empty());
    EXPECT_TRUE(of(access, 4, "user").empty());
}

// The subscription list: an item without option allows pickup, ":np" only
// watching.
TEST_F(permission_groups, subscribe_list_splits_pickup_and_watching) {
    account(1, "200", "extensions", {}, "201 202:np");
    account(2, "201");
    account(3, "202");
    account(4, "300", "hoots", {}, "*");
    start();
    ASSERT_EQ(all_groups(), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(of(permissions, 1, "name"), texts{"pickup"});
    EXPECT_EQ(of(members, 1, "user"), texts{"1"});
    EXPECT_EQ(of(access, 1, "user"), texts{"2"});
    EXPECT_EQ(of(permissions, 2, "name"), texts{"blf"});
    EXPECT_EQ(of(members, 2, "user"), texts{"1"});
    EXPECT_EQ(of(access, 2, "user"), texts{"3"});
    EXPECT_EQ(get(groups, 3, "scope"), "public");
    EXPECT_EQ(of(permissions, 3, "name"), texts{"pickup"});
    EXPECT_EQ(of(members, 3, "user"), texts{"4"});
    EXPECT_EQ(get(groups, 1, "name"), "[de]usr_im/group 1");
    EXPECT_EQ(get(groups, 2, "name"), "[de]usr_im/group 2");
    EXPECT_EQ(get(groups, 3, "name"), "[de]usr_im/group 3");
}

// The other columns: recordings by "all_recs", queue managers by id, the
// lists of the other account types, and the domain-wide app, web and
// address-book groups.
TEST_F(permission_groups, other_columns_and_domain_sets) {
    account(1, "201", "extensions",
            {{"playrec", "202"},
             {"all_recs", "true"},
             {"acd_manager", "x:2:9"},
             {"use_app", "false"},
             {"adrbook_manager", "true"}});
    account(2, "202", "extensions", {{"playrec", "201"}, {"all_recs", "some"}, {"use_web", "false"}});
    account(3, "300", "acds", {{"admin", "201-202"}});
    account(4, "203", "extensions", {{"playrec", "201"}});
    start();
    std::map<std::string, std::string> made;  // permission -> "name|members|access"
    for (int g : all_groups()) {
        std::string line = get(groups, g, "name") + "|";
        for (const std::string& m : of(members, g, "user")) line += m + " ";
        line += "|";
        for (const std::string& a : of(access, g, "user")) line += a + " ";
        for (const std::string& p : of(permissions, g, "name")) made[p] += line + ";";
    }
    // Recordings and queues of 202 managed by 201: the same members towards
    // the same account, so one group.
    EXPECT_EQ(made["manrec"], "[de]usr_im/group 1|1 |2 ;");
    EXPECT_EQ(made["playrec"], "[de]dom_groups/playrec (202)|2 |1 ;");
    EXPECT_EQ(made["acd"], made["manrec"]);
    EXPECT_EQ(made["manivr"], "[de]dom_acd/15 (300)|3 |1 2 ;");
    EXPECT_EQ(made["app"], "[de]dom_groups/app|2 4 |;");
    EXPECT_EQ(made["web"], "[de]dom_groups/web|1 4 |;");
    EXPECT_EQ(made["adrbook"], "[de]dom_groups/manageadrbook|1 |;");
    EXPECT_EQ(made.size(), 7u);
}

// Equal members and access: the permissions join; different access: no
// merge; a group never merges with itself.
TEST_F(permission_groups, merge_by_members_and_the_comparisons) {
    init_tables();
    int a = new_group(1, str("a"));
    add_group_permission(a, str("barge"));
    add_group_members(a, id_set(5));
    set_group_access(a, id_set(7));
    int b = new_group(1, str("b"));
    add_group_permission(b, str("listen"));
    add_group_permission(b, str("barge"));
    add_group_members(b, id_set(5));
    set_group_access(b, id_set(7));
    int c = new_group(1, str("c"));
    add_group_permission(c, str("barge"));
    add_group_members(c, id_set(5));
    set_group_access(c, id_set(8));
    EXPECT_FALSE(merge_groups(a, a));
    EXPECT_FALSE(same_group_permissions(a, b));
    EXPECT_TRUE(same_group_members(a, b));
    EXPECT_FALSE(same_group_access(a, c));
    EXPECT_FALSE(merge_groups(a, c));
    EXPECT_TRUE(merge_groups(a, b));
    EXPECT_FALSE(groups.exists(b));
    EXPECT_EQ(of(permissions, a, "name"), (texts{"barge", "listen"}));
    EXPECT_EQ(get(groups, a, "name"), "");
    EXPECT_TRUE(of(permissions, b, "name").empty());
}

}  // namespace
