// Agent membership of the agent groups and the agent cache: member lists
// with names, "*" and number patterns; pools that count only with a
// condition; "loggedout"; `is_acd_agent` of a group and of anything else;
// and an entry that keeps its groups until it is refilled.
#include "apps/acd/acd_agents.h"

#include <gtest/gtest.h>

#include "acd_fixture.h"
#include "core/id_set.h"

namespace {

struct acd_agents_case : acd_world {
    int32_t e201 = 0, e202 = 0, e203 = 0, e301 = 0;
    void SetUp() override {
        acd_world::SetUp();
        e201 = extension("201");
        e202 = extension("202");
        e203 = extension("203");
        e301 = extension("301");
    }
    id_set ids(std::initializer_list<int32_t> members) {
        id_set s;
        for (int32_t m : members) s.insert(m);
        return s;
    }
};

// A member list resolves names, "*" and patterns to enabled extensions.
TEST_F(acd_agents_case, member_lists) {
    struct row {
        const char* list;
        bool disable_202;
        std::vector<int32_t> (*expected)(acd_agents_case&);
    };
    const row rows[] = {
        {"201 202", false,
         [](acd_agents_case& t) {
             return std::vector<int32_t>{t.e201, t.e202};
         }},
        // "*" ends the walk: every enabled extension.
        {"201 * 202", false,
         [](acd_agents_case& t) {
             return std::vector<int32_t>{t.e201, t.e202, t.e203, t.e301};
         }},
        // A disabled 202 is no name; as a pattern it matches no enabled name.
        {"201 202", true, [](acd_agents_case& t) { return std::vector<int32_t>{t.e201}; }},
        // Patterns against the names of the enabled extensions.
        {"2*", false,
         [](acd_agents_case& t) {
             return std::vector<int32_t>{t.e201, t.e202, t.e203};
         }},
        {"20[13] 301", false,
         [](acd_agents_case& t) {
             return std::vector<int32_t>{t.e201, t.e203, t.e301};
         }},
        // Consecutive blanks give empty words, which add nothing.
        {"  201  ", false, [](acd_agents_case& t) { return std::vector<int32_t>{t.e201}; }},
        {"", false, [](acd_agents_case&) { return std::vector<int32_t>{}; }},
        {"999 9*", false, [](acd_agents_case&) { return std::vector<int32_t>{}; }},
    };
    for (const row& r : rows) {
        set(table_id::users, e202, "disabled", r.disable_202 ? "true" : "");
        id_set expected;
        for (int32_t id : r.expected(*this)) expected.insert(id);
        EXPECT_EQ(resolve_member_list(domain, str(r.list)), expected) << r.list << " disabled " << r.disable_202;
    }
}

// A pool belongs to the group only with a condition column, whatever the
// condition says now; `acd_has_agent` answers the same.
TEST_F(acd_agents_case, pools_count_with_a_condition) {
    int32_t g = group("800", "201");
    set_group(g, "pool2", "202");
    set_group(g, "pool3", "3*");
    EXPECT_EQ(acd_agents(domain, g), ids({e201}));
    EXPECT_FALSE(acd_has_agent(e202, g));
    set_group(g, "cond2", "flag");  // no such flag: false now, counts all the same
    EXPECT_EQ(acd_agents(domain, g), ids({e201, e202}));
    EXPECT_TRUE(acd_has_agent(e202, g));
    set_group(g, "cond3", "calls");
    EXPECT_EQ(acd_agents(domain, g), ids({e201, e202, e301}));
    EXPECT_TRUE(acd_has_agent(e301, g));
    EXPECT_FALSE(acd_has_agent(e203, g));
}

// The cache: "loggedout", groups and non-groups, and the refill.
TEST_F(acd_agents_case, logged_into) {
    int32_t sales = group("800", "201 202");
    int32_t support = group("801", "2*");
    int32_t plain = extension("400");
    for (int32_t e : {e201, e202, e203, e301}) agent_acd_cache_fill(e);

    struct row {
        const char* what;
        int32_t agent;
        int32_t other;
        bool expected;
    };
    const row before[] = {
        {"member of the group", e201, sales, true},
        {"member of the other group by pattern", e203, support, true},
        {"no member", e203, sales, false},
        {"no group asked: any group", e203, plain, true},
        {"no group asked, member of none", e301, plain, false},
    };
    for (const row& r : before) EXPECT_EQ(is_acd_agent(r.agent, r.other), r.expected) << r.what;

    // 202 logs out of sales: its setting names the group's id.
    set_extension(e202, "loggedout", std::to_string(sales));
    agent_acd_cache_fill(e202);
    EXPECT_FALSE(is_acd_agent(e202, sales));
    EXPECT_TRUE(is_acd_agent(e202, support));
    EXPECT_TRUE(is_agent_of_any_acd(e202));
    EXPECT_EQ(agent_acd_set(e202), ids({support}));
    set_extension(e202, "loggedout", std::to_string(sales) + " " + std::to_string(support));
    agent_acd_cache_fill(e202);
    EXPECT_FALSE(is_agent_of_any_acd(e202));
    EXPECT_TRUE(agent_acd_set(e202).empty());

    // 301 joins a pool by configuration: an account without an entry is
    // computed again at every query, so this is seen at once.
    set_group(sales, "pool2", "301");
    set_group(sales, "cond2", "wait");
    EXPECT_TRUE(is_acd_agent(e301, sales));
    // 201 has an entry: a pool of a new group is not seen until the refill.
    int32_t third = group("802", "");
    set_group(third, "pool1", "201");
    set_group(third, "cond1", "calls");
    EXPECT_FALSE(is_acd_agent(e201, third));
    agent_acd_cache_fill(e201);
    EXPECT_TRUE(is_acd_agent(e201, third));
}

}  // namespace
