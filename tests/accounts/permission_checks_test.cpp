// Permission checks over the groups of a domain: the default and the "add"
// policy, scopes, hotel rooms, the member "*", and the messages of denials.
#include "accounts/permission_checks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../log_capture.h"
#include "accounts/group_rows.h"
#include "core/decimal.h"
#include "db/permission_names.h"
#include "db/schema.h"
#include "system/registry.h"

namespace {

void perm_cells(table_id table, int id, std::initializer_list<std::pair<const char*, const char*>> cells) {
    for (auto& [c, v] : cells) memory_table(table).set(id, str(c), str(v), db_write::none);
}

// A group with its rows; members and access as decimal ids or "*".
struct perm_group_spec {
    int domain;
    const char* scope;
    std::vector<const char*> permissions;
    std::vector<const char*> members;
    std::vector<const char*> access;
    const char* owner = "";
};

int32_t perm_make_group(const perm_group_spec& spec) {
    int32_t group = new_group(spec.domain, str());
    memory_table(table_id::groups).set(group, str("scope"), str(spec.scope), db_write::none);
    memory_table(table_id::groups).set(group, str("owner"), str(spec.owner), db_write::none);
    for (const char* p : spec.permissions) add_group_permission(group, str(p));
    auto add_rows = [group](table_id table, const std::vector<const char*>& users) {
        db_table& t = memory_table(table);
        for (const char* u : users) {
            int row = t.new_row(false);
            t.set(row, str("ref"), decimal(group), db_write::none);
            t.set(row, str("user"), str(u), db_write::none);
        }
    };
    add_rows(table_id::group_members, spec.members);
    add_rows(table_id::group_access, spec.access);
    return group;
}

// Domain 1 "a.example" with extensions 1..5 ("201".."205"; 3 is a
// "resident", 4 and 5 are "hotel" rooms, 6 is disabled), 7 an attendant of
// domain 1, 8 an extension of domain 2.
struct permission_checks : testing::Test {
    void SetUp() override {
        // Denials log nothing outside a capture.
        set_log_level(log_category::general, str("0"));
        init_tables();
        reset_registry_for_test();
        perm_cells(table_id::domains, 1, {{"name", "a.example"}});
        perm_cells(table_id::domains, 2, {{"name", "b.example"}});
        const char* uses[] = {"", "", "resident", "hotel", "hotel", "", "", ""};
        for (int account = 1; account <= 8; ++account) {
            str name("%d", format_arg_int(200 + account));
            bool other_domain = account == 8;
            memory_table(table_id::users).set(account, str("type"), str(account == 7 ? "attendants" : "extensions"),
                                              db_write::none);
            memory_table(table_id::users).set(account, str("id"), decimal(account), db_write::none);
            memory_table(table_id::users).set(account, str("domain"), str(other_domain ? "2" : "1"), db_write::none);
            memory_table(table_id::users).set(account, str("alias"), decimal(account), db_write::none);
            memory_table(table_id::user_alias).set(account, str("name"), name, db_write::none);
            memory_table(table_id::user_alias).set(account, str("domain"), str(other_domain ? "2" : "1"),
                                                   db_write::none);
            if (account != 7)
                memory_table(table_id::extensions).set(account, str("euse"), str(uses[account - 1]), db_write::none);
        }
        perm_cells(table_id::users, 6, {{"disabled", "true"}});
    }
    static void set_policy(const char* grpdef) { ctrl_write_setting(setting_grpdef, str(grpdef)); }
};

id_set perm_ids(std::initializer_list<int> ids) {
    id_set out;
    for (int id : ids) out.insert(id);
    return out;
}

// Identical consecutive lines are folded, also across captures: each
// capture begins after a line of its own.
struct perm_log : log_capture {
    explicit perm_log(int level) : log_capture(log_category::general, level) {
        static int captures = 0;
        log_message_lazy(log_category::general, 0, [] { return str("capture %d", format_arg_int(++captures)); });
        clear_log();
    }
};

enum class perm_question : uint8_t { at_all, on_target, general };

// One question with its answer under the default policy and under "add".
struct perm_check {
    perm_question question;
    int32_t account;
    int32_t target;
    const char* name;
    bool under_default;
    bool under_add;
};

bool ask(const perm_check& c) {
    switch (c.question) {
        case perm_question::at_all:
            return has_permission(c.account, str(c.name));
        case perm_question::on_target:
            return has_permission_on(c.account, c.target, str(c.name));
        case perm_question::general:
            return has_general_permission(c.account, str(c.name));
    }
    return false;
}

void expect_answers(const std::vector<perm_check>& checks, const char* where) {
    for (const char* policy : {"", "add"}) {
        ctrl_write_setting(setting_grpdef, str(policy));
        for (const perm_check& c : checks)
            EXPECT_EQ(ask(c), *policy ? c.under_add : c.under_default)
                << where << ": policy '" << policy << "' question " << static_cast<int>(c.question) << " account "
                << c.account << " target " << c.target << " " << c.name;
    }
}

constexpr perm_question at_all = perm_question::at_all;
constexpr perm_question on = perm_question::on_target;
constexpr perm_question general = perm_question::general;

TEST_F(permission_checks, without_groups_the_policy_decides) {
    std::vector<perm_check> checks;
    for (const char* name : {"call", "cell", "blf", "pickup", "web", "app", "ahrec", "page"}) {
        checks.push_back({at_all, 1, 0, name, true, false});
        checks.push_back({on, 1, 2, name, true, false});
        checks.push_back({on, 1, 0, name, true, false});
        // An account from a trunk belongs to no domain.
        checks.push_back({at_all, 0, 0, name, true, false});
        checks.push_back({on, 0, 1, name, true, false});
    }
    for (const char* name : {"barge", "acd", "privacy", "Call", ""}) {
        checks.push_back({at_all, 1, 0, name, false, false});
        checks.push_back({on, 1, 2, name, false, false});
    }
    checks.push_back({general, 1, 0, "playrec", false, false});
    checks.push_back({general, 1, 0, "call", false, false});
    expect_answers(checks, "no groups");
}

// Under the default policy a denial is silent; under "add" the level 9
// line names the member; the general question never writes one.
TEST_F(permission_checks, denials_for_want_of_a_group_are_logged_only_under_add) {
    {
        perm_log log(9);
        EXPECT_FALSE(has_permission(1, str("barge")));
        EXPECT_FALSE(has_permission_on(1, 2, str("barge")));
        EXPECT_FALSE(has_general_permission(1, str("playrec")));
        EXPECT_EQ(log.text(), "");
    }
    set_policy("add");
    struct logged_case {
        perm_question question;
        const char* name;
        const char* line;
    };
    const logged_case cases[] = {
        {at_all, "call", "Member 201 does not have permission call\n"},
        {on, "cell", "Member 201 does not have permission cell\n"},
        {general, "call", ""},
    };
    for (const logged_case& c : cases) {
        perm_log log(9);
        EXPECT_FALSE(ask({c.question, 1, 2, c.name, false, false}));
        EXPECT_EQ(log.text(), c.line) << static_cast<int>(c.question);
    }
    // Level 8 does not take the level 9 line.
    perm_log quiet(8);
    EXPECT_FALSE(has_permission(1, str("call")));
    EXPECT_EQ(quiet.text(), "");
}

// A group claiming a default name takes it from the non-members for the
// question "at all"; towards a target, an account in no group holding the
// name keeps the default.
TEST_F(permission_checks, a_group_claims_a_default_name) {
    perm_make_group({1, "public", {"pickup"}, {"1"}, {}});
    expect_answers(
        {
            {at_all, 1, 0, "pickup", true, true},
            {at_all, 2, 0, "pickup", false, false},
            {on, 1, 3, "pickup", true, true},
            {on, 2, 3, "pickup", true, false},
            {on, 8, 3, "pickup", true, false},  // the other domain has no such group
            {at_all, 8, 0, "pickup", true, false},
            {at_all, 2, 0, "call", true, false},
            {general, 1, 0, "pickup", true, true},
            {general, 2, 0, "pickup", false, false},
        },
        "pickup group");
    EXPECT_TRUE(domain_defines_permission(1, str("pickup")));
    EXPECT_FALSE(domain_defines_permission(2, str("pickup")));
    EXPECT_FALSE(domain_defines_permission(1, str("call")));
}

// Once a member of a group holding the name, only a group's scope can allow
// the target: "specific" the listed accounts, "except" the others, an empty
// scope the members of the same group.
TEST_F(permission_checks, scopes_decide_for_members) {
    perm_make_group({1, "specific", {"pickup"}, {"1"}, {"4"}});
    perm_make_group({1, "except", {"barge"}, {"2"}, {"3"}});
    perm_make_group({1, "except", {"listen"}, {"2"}, {}});
    perm_make_group({1, "", {"intercom", "teach"}, {"1", "2"}, {}});
    perm_make_group({1, "whatever", {"mixin"}, {"*"}, {}});
    expect_answers(
        {
            {on, 1, 4, "pickup", true, true},
            {on, 1, 5, "pickup", false, false},
            {on, 1, 0, "pickup", false, false},
            {on, 2, 5, "pickup", true, false},  // in no pickup group
            {on, 2, 1, "barge", true, true},
            {on, 2, 0, "barge", true, true},
            {on, 2, 3, "barge", false, false},
            {on, 1, 2, "barge", false, false},  // not a member, and no default
            {on, 2, 3, "listen", true, true},
            {on, 1, 2, "intercom", true, true},
            {on, 2, 1, "teach", true, true},
            {on, 1, 3, "intercom", false, false},
            {on, 1, 1, "intercom", true, true},
            {on, 8, 1, "intercom", false, false},
            {on, 2, 8, "mixin", true, true},  // "*": every account is a member
            {on, 2, 0, "mixin", true, true},
            {on, 8, 1, "mixin", false, false},  // the group is of domain 1
        },
        "scopes");
}

// Later groups are still tried when an earlier one's scope does not reach.
TEST_F(permission_checks, a_second_group_can_reach_the_target) {
    perm_make_group({1, "specific", {"blf"}, {"1"}, {"2"}});
    perm_make_group({1, "specific", {"blf"}, {"1"}, {"3"}});
    expect_answers({{on, 1, 2, "blf", true, true}, {on, 1, 3, "blf", true, true}, {on, 1, 5, "blf", false, false}},
                   "two groups");
}

TEST_F(permission_checks, only_public_groups_give_general_permissions) {
    perm_make_group({1, "specific", {"playrec"}, {"1"}, {"2"}});
    perm_make_group({1, "public", {"playrec"}, {"2"}, {}});
    perm_make_group({2, "public", {"playrec"}, {"*"}, {}});
    expect_answers(
        {
            {general, 1, 0, "playrec", false, false},
            {general, 2, 0, "playrec", true, true},
            {general, 8, 0, "playrec", true, true},
            {general, 0, 0, "playrec", false, false},
        },
        "general");
}

// Extension 3 is "resident", 4 and 5 are "hotel" rooms.
TEST_F(permission_checks, hotel_and_resident_extensions_hold_little) {
    perm_make_group({1, "public", {"call", "page", "barge"}, {"*"}, {}});
    expect_answers(
        {
            {at_all, 4, 0, "call", true, true},
            {at_all, 4, 0, "page", false, false},
            {at_all, 3, 0, "web", false, false},
            {on, 4, 1, "page", true, true},
            {on, 4, 1, "call", true, true},
            {on, 4, 1, "barge", false, false},
            {on, 3, 1, "barge", false, false},
            {general, 4, 0, "call", false, false},
            {general, 3, 0, "barge", false, false},
            {general, 1, 0, "barge", true, true},
            // Two hotel rooms need the domain's room2room; a resident is no
            // hotel room for this rule.
            {on, 4, 5, "call", false, false},
            {on, 5, 4, "call", false, false},
            {on, 4, 3, "call", true, true},
            {on, 3, 4, "call", true, true},
            {on, 4, 5, "page", true, true},
        },
        "hotel, room2room empty");
    perm_cells(table_id::domains, 1, {{"room2room", "true"}});
    expect_answers({{on, 4, 5, "call", true, true}}, "hotel, room2room true");
}

TEST_F(permission_checks, hotel_denials_are_logged_at_level_8) {
    struct logged_case {
        perm_question question;
        int32_t account;
        int32_t target;
        const char* name;
        const char* line;
    };
    const logged_case cases[] = {
        {at_all, 4, 0, "page", "Extension 204 with usage hotel has no permission page\n"},
        {on, 3, 1, "barge", "Extension 203 with usage resident has no permission barge to 201\n"},
        {general, 4, 0, "call", "Extension 204 with usage hotel has no general permission call\n"},
        // The room-to-room refusal says nothing.
        {on, 4, 5, "call", ""},
    };
    for (const logged_case& c : cases) {
        perm_log log(8);
        EXPECT_FALSE(ask({c.question, c.account, c.target, c.name, false, false}));
        EXPECT_EQ(log.text(), c.line) << c.name;
    }
    perm_log quiet(7);
    EXPECT_FALSE(has_permission(4, str("page")));
    EXPECT_EQ(quiet.text(), "");
}

TEST_F(permission_checks, scope_allows_the_owner_and_by_scope) {
    int32_t owned = perm_make_group({1, "specific", {}, {}, {"2"}, "5"});
    int32_t open = perm_make_group({1, "public", {}, {}, {}});
    int32_t except = perm_make_group({1, "except", {}, {}, {"2"}});
    int32_t closed = perm_make_group({1, "", {}, {"3"}, {}});
    int32_t everybody = perm_make_group({1, "", {}, {"*"}, {}});
    struct scope_case {
        int32_t group;
        int32_t account;
        bool allowed;
    };
    const scope_case cases[] = {
        {owned, 5, true},     {owned, 2, true},      {owned, 1, false},    {owned, 0, false},
        {open, 1, true},      {open, 0, true},       {except, 2, false},   {except, 1, true},
        {closed, 3, true},    {closed, 1, false},    {everybody, 8, true}, {everybody, 0, true},
    };
    for (const scope_case& c : cases)
        EXPECT_EQ(permission_scope_allows(c.group, c.account), c.allowed) << c.group << " " << c.account;
}

TEST_F(permission_checks, default_names_are_exactly_the_eight) {
    for (const char* name : {"call", "cell", "blf", "pickup", "web", "app", "ahrec", "page"})
        EXPECT_TRUE(is_default_permission(str(name))) << name;
    for (const char* name : {"", "CALL", "barge", "intercom", "call ", "playrec"})
        EXPECT_FALSE(is_default_permission(str(name))) << name;
}

// The table of words is the whole set: each word once, lower case, and its
// default marks exactly the everyday names.
TEST_F(permission_checks, the_word_table_marks_the_defaults_once_each) {
    std::vector<std::string> seen;
    for (const permission_name& p : permission_names) {
        const std::string word = p.word;
        EXPECT_EQ(std::count(seen.begin(), seen.end(), word), 0) << word;
        seen.push_back(word);
        EXPECT_EQ(word.find_first_not_of("abcdefghijklmnopqrstuvwxyz"), std::string::npos) << word;
        EXPECT_EQ(p.by_default, is_default_permission(str(p.word))) << word;
    }
    EXPECT_EQ(std::count_if(std::begin(permission_names), std::end(permission_names),
                            [](const permission_name& p) { return p.by_default; }),
              8);
}

// "*" makes every account a member: the group's enabled extensions are its
// users, and no member row is added for anybody.
TEST_F(permission_checks, the_star_member_stands_for_every_extension) {
    int32_t star = perm_make_group({1, "public", {"blf"}, {"3", "*", "8"}, {}});
    EXPECT_EQ(expand_permission_users(star).to_string(), perm_ids({1, 2, 3, 4, 5}).to_string());
    uint32_t rows = memory_table(table_id::group_members).row_count();
    add_group_member(star, 7);
    add_group_member(star, 8);
    EXPECT_EQ(memory_table(table_id::group_members).row_count(), rows);
    EXPECT_TRUE(is_group_member(star, 7));

    int32_t listed = perm_make_group({1, "public", {"blf"}, {"3", "8", "x"}, {}});
    EXPECT_EQ(expand_permission_users(listed).to_string(), perm_ids({3, 8}).to_string());
    add_group_member(listed, 3);
    EXPECT_EQ(memory_table(table_id::group_members).row_count(), rows + 3);
    add_group_member(listed, 1);
    EXPECT_EQ(memory_table(table_id::group_members).row_count(), rows + 4);
    EXPECT_TRUE(is_group_member(listed, 1));
    EXPECT_FALSE(is_group_member(listed, 2));
}

// A deleted group grants nothing any more.
TEST_F(permission_checks, a_deleted_group_takes_its_rows_along) {
    int32_t group = perm_make_group({1, "specific", {"barge"}, {"1"}, {"2"}});
    EXPECT_TRUE(has_permission_on(1, 2, str("barge")));
    delete_group(group);
    EXPECT_FALSE(has_permission_on(1, 2, str("barge")));
    for (table_id t : {table_id::group_members, table_id::group_permissions, table_id::group_access})
        EXPECT_EQ(memory_table(t).count(str("ref"), decimal(group)), 0);
    EXPECT_FALSE(memory_table(table_id::groups).exists(group));
}

}  // namespace
