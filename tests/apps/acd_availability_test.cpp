// Whether an agent may be offered a queued call: the tests in their order
// (do-not-disturb, wrap-up, residential, legs and call waiting, the call
// limit, contacts and working hours with the cell phone, higher-priority
// groups), the pool conditions, the available agents of a call and of the
// main list, and the group-wide tests of the fall-back destinations.
#include "apps/acd/acd_availability.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

#include "../log_capture.h"
#include "acd_fixture.h"
#include "apps/acd/acd_cobj.h"

namespace {

// Group 800 ("all_agents" 201), its agent 201 registered and logged in, and
// a caller waiting in the group.
struct acd_free_agent : acd_world {
    int32_t sales = 0, agent = 0, caller = 0;
    // The cache is filled after the group and the extension exist, because an entry keeps the
    // groups it found until the next refill. The caller entered 10 s before the clock's 22:00:00,
    // which the wait condition and the priority rows build on.
    void SetUp() override {
        acd_world::SetUp();
        sales = group("800", "201");
        agent = extension("201");
        registered(agent);
        agent_acd_cache_fill(agent);
        caller = queued(sales, "waiting", "1797371990.000");
    }
};

struct availability_row {
    const char* name;
    // Changes the prepared world before the question is asked; an empty one tests the plain free
    // agent.
    std::function<void(acd_free_agent&)> arrange;
    int32_t wrap_up;
    bool ignore_multicall;
    bool available;
    const char* line;  // the refusal (or note) logged; "" for none
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name; without it a
// failure would show the raw bytes of the struct.
void PrintTo(const availability_row& r, std::ostream* out) { *out << r.name; }

// Adds the parameter to the fixture in a class of its own, so that the plain TEST_F cases below
// can use the fixture without one.
struct availability : acd_free_agent, testing::WithParamInterface<availability_row> {};

TEST_P(availability, agent_is_available) {
    const availability_row& r = GetParam();
    // Runs before the log capture starts, so lines caused by the preparation cannot satisfy or
    // spoil the check of the log.
    r.arrange(*this);
    log_capture log(log_category::app, 9);
    EXPECT_EQ(agent_is_available(caller, row_of(sales), str("201"), agent, r.wrap_up, r.ignore_multicall), r.available);
    std::string lines = log.text();
    // A row without a line demands that nothing was logged about the extension, so an agent
    // accepted with an unexpected note fails too.
    if (*r.line == 0)
        EXPECT_EQ(lines.find("Extension 201"), std::string::npos) << lines;
    else
        EXPECT_NE(lines.find(r.line), std::string::npos) << lines;
}

std::string text_of(int32_t n) { return std::to_string(n); }

// Each row changes as little as it needs to reach one test, since an earlier refusal would hide a
// later one. Wrap-up compares the time since the last call with the row's limit: 3 s of 5 refuses,
// 6 s passes, and a limit of 0 passes even after 1 s. The row with the desk phone is accepted and
// still logs a note.
const availability_row availability_rows[] = {
    {"free registered agent", [](acd_free_agent&) {}, 5, false, true, ""},
    {"do-not-disturb", [](acd_free_agent& t) { t.set_extension(t.agent, "dnd", "true"); }, 5, false, false,
     "Extension 201 is on DND"},
    {"wrap-up: ended 3 s ago, 5 s", [](acd_free_agent& t) { t.ended_ago(t.agent, 3); }, 5, false, false,
     "Extension 201 is in wrap-up time"},
    {"wrap-up: ended 6 s ago, 5 s", [](acd_free_agent& t) { t.ended_ago(t.agent, 6); }, 5, false, true, ""},
    {"wrap-up 0 does not wait", [](acd_free_agent& t) { t.ended_ago(t.agent, 1); }, 0, false, true, ""},
    {"residential", [](acd_free_agent& t) { t.set_extension(t.agent, "euse", "resident"); }, 5, false, false,
     "Extension 201 is residential"},
    {"one other call without multicall", [](acd_free_agent& t) { t.busy(t.agent); }, 5, false, false,
     "Extension 201 has 1 more call (Call 2)"},
    {"two other calls without multicall",
     [](acd_free_agent& t) {
         // Two calls change the line to the plural, which no longer names a call.
         t.busy(t.agent);
         t.busy(t.agent);
     },
     5, false, false, "Extension 201 has 2 more calls"},
    {"multicall: another call is call waiting",
     [](acd_free_agent& t) {
         t.set_group(t.sales, "multicall", "true");
         t.busy(t.agent);
     },
     5, false, true, ""},
    {"multicall ignored",
     [](acd_free_agent& t) {
         // The argument overrides the group's "multicall", so the refusal is the same as without
         // the setting.
         t.set_group(t.sales, "multicall", "true");
         t.busy(t.agent);
     },
     5, true, false, "Extension 201 has 1 more call (Call 2)"},
    {"multicall with call waiting off",
     [](acd_free_agent& t) {
         // The group allows a second call but the agent's own setting does not, and the agent's
         // wins.
         t.set_group(t.sales, "multicall", "true");
         t.set_extension(t.agent, "cw", "false");
         t.busy(t.agent);
     },
     5, false, false, "Extension 201 has call waiting disabled"},
    {"multicall, already on this call",
     [](acd_free_agent& t) {
         // Call waiting is for other calls; a leg in this very call refuses the agent although
         // "multicall" is on.
         t.set_group(t.sales, "multicall", "true");
         t.leg(t.caller, t.agent);
     },
     5, false, false, "Extension 201 is already in the call"},
    {"outside working hours with a desk phone",
     [](acd_free_agent& t) { t.set_extension(t.agent, "cell_night", text_of(t.flag("90", "false"))); }, 5, false, true,
     "Extension 201 is outside of working hours"},
    {"outside working hours without a phone",
     [](acd_free_agent& t) {
         // Blanking the user of registration 1 leaves the agent without a phone. This relies on
         // the agent's registration being the first one made, as SetUp does it.
         t.set(table_id::registrations, 1, "tuser", "");
         // The flag is false, which puts the agent outside working hours. The cell phone would
         // otherwise stand in for the missing phone, as the next row shows.
         t.set_extension(t.agent, "cell_night", text_of(t.flag("90", "false")));
         t.set_extension(t.agent, "cell_acd", "unreg");
     },
     5, false, false, "Extension 201 is outside working hours"},
    {"unregistered, cell phone when unregistered",
     [](acd_free_agent& t) {
         t.set(table_id::registrations, 1, "tuser", "");
         t.set_extension(t.agent, "cell_acd", "unreg");
     },
     5, false, true, ""},
    {"unregistered, the group takes no cell phones",
     [](acd_free_agent& t) {
         t.set(table_id::registrations, 1, "tuser", "");
         t.set_extension(t.agent, "cell_acd", "unreg");
         // The agent's settings are those of the accepted row before; only the group's "ncf" turns
         // the result.
         t.set_group(t.sales, "ncf", "true");
     },
     5, false, false, "Extension 201 has no registrations and will not get calls on cell phone in this ACD"},
    {"unregistered, cell phone not included", [](acd_free_agent& t) { t.set(table_id::registrations, 1, "tuser", ""); },
     5, false, false, "Extension 201 has no registrations and does not include the cell phone"},
    {"unregistered, cell phone disabled",
     [](acd_free_agent& t) {
         t.set(table_id::registrations, 1, "tuser", "");
         // The agent includes the cell phone, so the refusal comes from "disable_cell" alone.
         t.set_extension(t.agent, "cell_acd", "true");
         t.set_extension(t.agent, "disable_cell", "true");
     },
     5, false, false, "Extension 201 cell phone is not enabled"},
    {"a higher-priority group has a caller waiting",
     [](acd_free_agent& t) {
         // The smaller number is the higher priority: 801 with 1 goes before 800 with 2.
         t.set_group(t.sales, "prio", "2");
         int32_t vip = t.group("801", "201");
         t.set_group(vip, "prio", "1");
         // The new group is unknown to the agent's cache entry until this refill; without it the
         // agent would not count as a member of 801.
         agent_acd_cache_fill(t.agent);
         t.queued(vip, "waiting", "1797371999.000");
     },
     5, false, false, "Free agent 201 is not selected because a higher priority ACD has calls waiting for it"},
    {"the higher-priority group has no caller",
     [](acd_free_agent& t) {
         t.set_group(t.sales, "prio", "2");
         int32_t vip = t.group("801", "201");
         t.set_group(vip, "prio", "1");
         agent_acd_cache_fill(t.agent);
         // A call that is already ringing does not hold the agent back; compare "waiting" in the
         // row before.
         t.queued(vip, "ringing", "1797371999.000");
     },
     5, false, true, ""},
    {"a group without priority does not yield",
     [](acd_free_agent& t) {
         // Group 800 has no "prio" here, so it keeps its agent even though a caller is next in
         // 801.
         int32_t vip = t.group("801", "201");
         t.set_group(vip, "prio", "1");
         agent_acd_cache_fill(t.agent);
         t.queued(vip, "next", "1797371999.000");
     },
     5, false, true, ""},
    {"a lower-priority group's callers do not count",
     [](acd_free_agent& t) {
         // The numbers are swapped, so now 800 is the one that goes first.
         t.set_group(t.sales, "prio", "1");
         int32_t low = t.group("801", "201");
         t.set_group(low, "prio", "2");
         agent_acd_cache_fill(t.agent);
         t.queued(low, "waiting", "1797371999.000");
     },
     5, false, true, ""},
};

INSTANTIATE_TEST_SUITE_P(rows, availability, testing::ValuesIn(availability_rows));

// The conditions of the pools and colour rules, with their log lines.
TEST_F(acd_free_agent, conditions) {
    // One flag of each value, so that both the positive and the negative condition can be seen
    // true and false.
    int32_t night = flag("90", "true");
    int32_t day = flag("91", "false");
    (void)night;
    (void)day;
    struct row {
        const char* word;
        const char* parameter;
        bool result;
        const char* line;  // "" for none
    };
    set(table_id::cobjs, caller, "i7", "1797371990.000");  // 10 s ago
    queued(sales, "init");
    queued(sales, "next");
    queued(sales, "ringing");
    // The negative condition is not the mere opposite of the positive one: an unknown name makes
    // both false and is logged as blank. An account that is no flag, such as 201, is false as
    // well. "wait" and "calls" need strictly more than the parameter, so 10 > 10 and 3 > 3 fail.
    // "ringing" is false without a line while the call does not ring, and so are an unknown and an
    // empty word.
    const row rows[] = {
        {"flag", "90", true, "Call 1: [ACD 800] Condition (positive) for flag 90 is true"},
        {"flag", "91", false, "Condition (positive) for flag 91 is false"},
        {"flag", "201", false, "Condition (positive) for flag 201 is false"},
        {"flag", "nothing", false, "Condition (positive) for flag  is false"},
        {"flagn", "91", true, "Condition (negative) for flag 91 is true"},
        {"flagn", "90", false, "Condition (negative) for flag 90 is false"},
        {"flagn", "nothing", false, "Condition (negative) for flag  is false"},
        {"wait", "9", true, "Call 1: [ACD 800] Wait condition 10 > 9 is true"},
        {"wait", "10", false, "Wait condition 10 > 10 is false"},
        // Three waiting calls: this one, "init" and "next"; not "ringing".
        {"calls", "2", true, "Calls condition 3 > 2 is true"},
        {"calls", "3", false, "Calls condition 3 > 3 is false"},
        {"ringing", "0", false, ""},
        {"talking", "0", false, ""},
        {"", "0", false, ""},
    };
    for (const row& r : rows) {
        log_capture log(log_category::app, 9);
        EXPECT_EQ(evaluate_acd_condition(domain, sales, caller, str(r.word), str(r.parameter)), r.result)
            << r.word << " " << r.parameter;
        if (*r.line == 0)
            EXPECT_EQ(log.text(), "") << r.word;
        else
            EXPECT_NE(log.text().find(r.line), std::string::npos) << log.text();
    }
    // Ringing for 7 s.
    set(table_id::cobjs, caller, "st", "dr");
    set(table_id::cobjs, caller, "ds", "1797371993.000");
    log_capture log(log_category::app, 9);
    // Unlike the other two, this condition includes its limit: 7 >= 7 holds and 7 >= 8 does not.
    EXPECT_TRUE(evaluate_acd_condition(domain, sales, caller, str("ringing"), str("7")));
    EXPECT_FALSE(evaluate_acd_condition(domain, sales, caller, str("ringing"), str("8")));
    EXPECT_NE(log.text().find("Ringing condition 7 >= 8 is false"), std::string::npos) << log.text();
}

// Pools join the main list while their condition holds; "ignore_login"
// "add" exempts pool agents from logging in, "all" everyone.
TEST_F(acd_free_agent, pools_and_login) {
    int32_t pooled = extension("202");
    registered(pooled);
    int32_t stranger = extension("203");
    registered(stranger);
    // Both 201 and 202 end up logged out of the group, so whether they are offered depends on
    // "ignore_login" alone.
    set_extension(agent, "loggedout", std::to_string(sales));
    agent_acd_cache_fill(agent);
    set_group(sales, "pool1", "202");
    set_group(sales, "cond1", "calls");
    set_group(sales, "parm1", "0");
    set_group(sales, "pool2", "203");
    set_group(sales, "cond2", "calls");
    set_group(sales, "parm2", "5");  // one waiting call: the pool stays off
    agent_acd_cache_fill(pooled);
    agent_acd_cache_fill(stranger);
    set_extension(pooled, "loggedout", std::to_string(sales));
    // The second refill is needed because the entry made above still has 202 logged in.
    agent_acd_cache_fill(pooled);

    struct row {
        const char* ignore_login;
        std::vector<int32_t> expected;
    };
    // With one call waiting, 1 > 0 turns pool 1 on and 1 > 5 leaves pool 2 off. So 202 comes in
    // with "add", 201 from the main list only with "all", and 203 in none of the rows, although it
    // is logged in.
    const row rows[] = {
        {"", {}},
        {"add", {pooled}},
        {"all", {agent, pooled}},
    };
    for (const row& r : rows) {
        set_group(sales, "ignore_login", r.ignore_login);
        id_set expected;
        for (int32_t id : r.expected) expected.insert(id);
        EXPECT_EQ(available_agents_for_call(domain, caller, sales), expected) << r.ignore_login;
    }
    log_capture log(log_category::app, 9);
    // The main list appears as pool 0 in the log, and "*" is looked up there as an account name.
    // "ignore_login" is still "all" from the last row, which lets 202 in through pool 1.
    set_group(sales, "all_agents", "201 *");
    available_agents_for_call(domain, caller, sales);
    EXPECT_NE(log.text().find("Call 1: [ACD 800] Account * in pool 0 is not an extension"), std::string::npos)
        << log.text();
    EXPECT_NE(log.text().find("Call 1: [ACD 800] Agent 202 from pool 1 is available"), std::string::npos);
}

// The main list alone: "*" and patterns resolved, wrap-up 0 is none.
TEST_F(acd_free_agent, primary_agents) {
    int32_t other = extension("202");
    registered(other);
    set_group(sales, "all_agents", "2*");
    agent_acd_cache_fill(agent);
    agent_acd_cache_fill(other);
    // One second ago is inside a wrap-up of 5 s but outside one of 0, which tells the two
    // functions apart below.
    ended_ago(agent, 1);
    id_set both;
    both.insert(agent);
    both.insert(other);
    EXPECT_EQ(available_primary_agents(domain, sales, false), both);
    // No account has the name "2*", so the same list that gave two agents gives none for a call.
    EXPECT_TRUE(available_agents_for_call(domain, caller, sales).empty()) << "a queued call reads words literally";
    set_group(sales, "all_agents", "201 202");
    set_group(sales, "recover_time", "0");
    EXPECT_TRUE(available_agents_for_call(domain, caller, sales).contains(other));
    EXPECT_FALSE(available_agents_for_call(domain, caller, sales).contains(agent)) << "0 becomes 5 for a call";
    set_extension(other, "loggedout", std::to_string(sales));
    agent_acd_cache_fill(other);
    log_capture log(log_category::app, 9);
    // 201 is still offered here although its call ended 1 s ago; 202 is missing because of the
    // log-out.
    EXPECT_EQ(available_primary_agents(domain, sales, false), id_set(agent));
    EXPECT_NE(log.text().find("[ACD 800] Agent 202 is not logged in"), std::string::npos) << log.text();
}

// The group-wide tests of the fall-back destinations.
TEST_F(acd_free_agent, group_wide_tests) {
    // One handle serves the whole case while the tables change under it, so its answers must come
    // from the current rows. The changes add up: the agent stays busy, unregistered and in
    // do-not-disturb to the end.
    acd_cobj handle(caller, 0);
    EXPECT_FALSE(handle.all_agents_unregistered());
    EXPECT_FALSE(handle.all_agents_busy());
    EXPECT_FALSE(handle.all_agents_logged_out());
    EXPECT_FALSE(handle.primary_agents_logged_out());
    busy(agent);
    // The group has a single agent, so one call is enough to make all of them busy.
    EXPECT_TRUE(handle.all_agents_busy());
    set(table_id::registrations, 1, "tuser", "");
    EXPECT_TRUE(handle.all_agents_unregistered());
    EXPECT_TRUE(acd_all_agents_unregistered(sales));
    set_extension(agent, "dnd", "true");
    // Do-not-disturb counts as logged out here, although "loggedout" was not touched.
    EXPECT_TRUE(handle.all_agents_logged_out());
    EXPECT_TRUE(acd_primary_agents_logged_out(sales));
    busy(agent);
    EXPECT_TRUE(handle.all_agents_busy()) << "an agent in do-not-disturb is never the free one";

    id_set none;
    // The two tests differ on an empty set: nobody there means all logged out, but not all
    // unregistered.
    EXPECT_TRUE(agents_all_logged_out(domain, sales, none));
    EXPECT_FALSE(agents_all_unregistered(domain, sales, none));
    set_group(sales, "all_agents", "");
    // Without agents the group is not busy, so an empty main list does not trigger the busy
    // destination.
    EXPECT_FALSE(handle.all_agents_busy());
}

}  // namespace
