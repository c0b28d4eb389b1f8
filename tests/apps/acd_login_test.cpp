// Agent login and logout: the jump-in list, the limit of groups, the
// minimum staffing, strict and administrative changes, the "loggedout"
// and "all_agents" lists they leave, the login history with its pruning,
// and the automatic logout of agents who let a queued call ring.
#include "apps/acd/acd_login.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "../log_capture.h"
#include "acd_fixture.h"
#include "apps/acd/acd_cobj.h"

namespace {

// Runs logins and logouts against fresh groups and reads back what they leave in the tables, the
// log and the history. Group 800 lists 201, 202 and 203, group 801 lists 201 alone, and 301 and
// 501 start in neither. The last argument of acd_agent_login and acd_agent_logout selects the
// strict rules (true) or an administrative change (false) that passes over them. Tests with
// several cases call SetUp again for each one, which empties the history and assigns the account
// ids anew, so ids have to be read from the fixture after that call.
struct acd_login : acd_world {
    int32_t e201 = 0, e202 = 0, e203 = 0, e301 = 0, e501 = 0;
    int32_t sales = 0, support = 0;
    // Also called by the tests themselves between cases, so whatever a case may change has to be
    // restored here.
    void SetUp() override {
        acd_world::SetUp();
        disk_table_of(table_id::login).delete_all();
        e201 = extension("201");
        e202 = extension("202");
        e203 = extension("203");
        e301 = extension("301");
        e501 = extension("501");
        sales = group("800", "201 202 203");
        support = group("801", "201");
    }
    // The agent has logged out of these groups.
    void logged_out_of(int32_t agent, std::initializer_list<int32_t> groups) {
        // The ids replace the agent's whole "loggedout" list. No logout is run, so the history
        // stays empty and no staffing rule applies.
        std::string ids;
        for (int32_t g : groups) ids += (ids.empty() ? "" : " ") + std::to_string(g);
        set_extension(agent, "loggedout", ids);
        // Has to follow the write, so that the agent's cached groups match the new list.
        agent_acd_cache_fill(agent);
    }
    // The login history as "e g a r" lines, in row order.
    static std::string history() {
        disk_table& rows = disk_table_of(table_id::login);
        std::string out;
        // "r" is the last column and ends the line; the others are followed by a blank.
        for (int32_t row : rows.all_rows())
            for (const char* column : {"e", "g", "a", "r"})
                out += std::string(rows.get(row, str(column)).view()) + (column[0] == 'r' ? "\n" : " ");
        return out;
    }
    // The line that history() gives for one change. Agent and group are account ids, and the
    // reason reads "login" for logouts too, which differ by "false" alone.
    std::string row_text(int32_t agent, int32_t group, bool login) const {
        return std::to_string(agent) + " " + std::to_string(group) + (login ? " true" : " false") + " login\n";
    }
};

// Who may log in and out, strict and not, and what each change leaves.
TEST_F(acd_login, login_and_logout_rules) {
    // One case: setup prepares a fresh fixture, act makes the change, check looks at what it left.
    // The functions take the fixture as an argument, so they read its ids when they run and not
    // when the table is built.
    struct row {
        const char* what;
        std::function<void(acd_login&)> setup;
        std::function<bool(acd_login&)> act;
        bool result;
        const char* log_line;  // APP up to level 8; "" for none expected
        std::function<void(acd_login&)> check;
    };
    // A strict login of a non-agent needs a match in the group's "jump" list, and a strict login
    // must stay within "num_acds". A strict logout must leave "minstaff" agents behind. Several
    // cases come in pairs with the same setup, once strict and refused, once administrative and
    // passed.
    const row rows[] = {
        {"a pattern of the jump-in list lets a non-agent in and adds it",
         [](acd_login& t) { set_group(t.sales, "jump", "4* 30?"); },
         [](acd_login& t) { return acd_agent_login(t.e301, t.sales, true); }, true, "Adding agent 301 to 800",
         [](acd_login& t) {
             // 301 matches "30?" and is appended at the end of the list; 501 in the next case
             // matches neither pattern and leaves the list unchanged.
             EXPECT_EQ(get(table_id::acds, row_of(t.sales), "all_agents"), "201 202 203 301");
             EXPECT_TRUE(is_acd_agent(t.e301, t.sales));
         }},
        {"no pattern matches", [](acd_login& t) { set_group(t.sales, "jump", "4* 30?"); },
         [](acd_login& t) { return acd_agent_login(t.e501, t.sales, true); }, false,
         "Agent 501 is not part of jump in-out setting of 800",
         [](acd_login& t) { EXPECT_EQ(get(table_id::acds, row_of(t.sales), "all_agents"), "201 202 203"); }},
        {"an empty jump-in list", [](acd_login&) {},
         [](acd_login& t) { return acd_agent_login(t.e301, t.sales, true); }, false,
         "Agent 301 is not part of jump in-out setting of 800", [](acd_login&) {}},
        {"an administrator adds a non-agent without a jump-in list", [](acd_login&) {},
         [](acd_login& t) { return acd_agent_login(t.e301, t.sales, false); }, true, "Agent 301 logged into 800",
         [](acd_login& t) { EXPECT_EQ(get(table_id::acds, row_of(t.sales), "all_agents"), "201 202 203 301"); }},
        {"num_acds 1: the second group is refused",
         [](acd_login& t) {
             set_extension(t.e201, "num_acds", "1");
             // 201 is listed in both groups. Logged out of 801 it is still in 800, which already
             // uses up the limit of 1.
             t.logged_out_of(t.e201, {t.support});
         },
         [](acd_login& t) { return acd_agent_login(t.e201, t.support, true); }, false,
         "Agent 201 is allowed to login to only 1 ACD but is already logged into 1 ACD",
         [](acd_login& t) { EXPECT_FALSE(is_acd_agent(t.e201, t.support)); }},
        {"num_acds 1: an administrator is not limited",
         [](acd_login& t) {
             set_extension(t.e201, "num_acds", "1");
             t.logged_out_of(t.e201, {t.support});
         },
         [](acd_login& t) { return acd_agent_login(t.e201, t.support, false); }, true, "Agent 201 logged into 801",
         [](acd_login& t) {
             EXPECT_TRUE(is_acd_agent(t.e201, t.support));
             // The login takes the group's id off the list, which held nothing else.
             EXPECT_EQ(get(table_id::extensions, row_of(t.e201), "loggedout"), "");
         }},
        {"num_acds 1 and logged out of both: the first login passes",
         [](acd_login& t) {
             set_extension(t.e201, "num_acds", "1");
             // With no group left the count is 0, so one login fits into the limit of 1.
             t.logged_out_of(t.e201, {t.sales, t.support});
         },
         [](acd_login& t) { return acd_agent_login(t.e201, t.sales, true); }, true, "Agent 201 logged into 800",
         [](acd_login& t) {
             // Only the group logged into leaves the list, and the same login makes it the
             // caller-ID group in "acdani".
             EXPECT_EQ(get(table_id::extensions, row_of(t.e201), "loggedout"), std::to_string(t.support));
             EXPECT_EQ(get(table_id::users, t.e201, "acdani"), std::to_string(t.sales));
             EXPECT_EQ(history(), t.row_text(t.e201, t.sales, true));
         }},
        {"a strict login of an agent logged in already changes nothing", [](acd_login&) {},
         [](acd_login& t) { return acd_agent_login(t.e201, t.sales, true); }, true, "",
         [](acd_login&) { EXPECT_EQ(history(), ""); }},
        {"an administrative login runs again", [](acd_login&) {},
         [](acd_login& t) { return acd_agent_login(t.e201, t.sales, false); }, true, "Agent 201 logged into 800",
         [](acd_login& t) { EXPECT_EQ(history(), t.row_text(t.e201, t.sales, true)); }},
        {"minstaff 2 with three agents: the first strict logout passes",
         [](acd_login& t) { set_group(t.sales, "minstaff", "2"); },
         [](acd_login& t) { return acd_agent_logout(t.e201, t.sales, true); }, true, "",
         [](acd_login& t) {
             // The logout appends a blank and the id even to an empty list, so the stored text
             // starts with a blank.
             EXPECT_EQ(get(table_id::extensions, row_of(t.e201), "loggedout"), " " + std::to_string(t.sales));
             EXPECT_FALSE(is_acd_agent(t.e201, t.sales));
             EXPECT_TRUE(is_acd_agent(t.e201, t.support));
             EXPECT_EQ(history(), t.row_text(t.e201, t.sales, false));
         }},
        {"minstaff 2 with one other agent left: refused",
         [](acd_login& t) {
             set_group(t.sales, "minstaff", "2");
             // Without 203 the group has 201 and 202. If 201 left, one agent would remain, below
             // the 2 required; in the case before, 202 and 203 remained and that was enough.
             t.logged_out_of(t.e203, {t.sales});
         },
         [](acd_login& t) { return acd_agent_logout(t.e201, t.sales, true); }, false,
         "Agent 201 attempted to to log out from 800, but the minimum number of 2 agents in the queue does not "
         "allow that",
         [](acd_login& t) { EXPECT_TRUE(is_acd_agent(t.e201, t.sales)); }},
        {"minstaff 2 does not hold an administrative logout",
         [](acd_login& t) {
             set_group(t.sales, "minstaff", "2");
             t.logged_out_of(t.e203, {t.sales});
         },
         [](acd_login& t) { return acd_agent_logout(t.e201, t.sales, false); }, true, "",
         [](acd_login& t) { EXPECT_FALSE(is_acd_agent(t.e201, t.sales)); }},
        {"no agent of the group", [](acd_login&) {},
         [](acd_login& t) { return acd_agent_logout(t.e301, t.sales, true); }, false, "",
         [](acd_login&) { EXPECT_EQ(history(), ""); }},
        {"logged out already: only the caller-ID group is cleared",
         [](acd_login& t) {
             // The logout still returns true, but as the agent's state doesn't change, it writes
             // no history row.
             t.logged_out_of(t.e202, {t.sales});
             set(table_id::users, t.e202, "acdani", std::to_string(t.sales));
         },
         [](acd_login& t) { return acd_agent_logout(t.e202, t.sales, true); }, true, "",
         [](acd_login& t) {
             EXPECT_EQ(get(table_id::users, t.e202, "acdani"), "");
             EXPECT_EQ(history(), "");
         }},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        // Undoes the previous case, whose settings and lists would otherwise carry over.
        SetUp();
        r.setup(*this);
        // Starts after the setup, so that only lines logged by the tested change are searched.
        log_capture log(log_category::app, 8);
        EXPECT_EQ(r.act(*this), r.result);
        // An empty log_line skips the check; it doesn't demand a silent log.
        if (*r.log_line != 0) {
            EXPECT_NE(log.text().find(r.log_line), std::string::npos) << log.text();
        }
        r.check(*this);
    }
}

// Login and logout of all groups visit the groups that list the agent.
TEST_F(acd_login, all_groups) {
    acd_agent_logout_all(e201, true);
    EXPECT_FALSE(is_agent_of_any_acd(e201));
    // One history row for each group, 800 before 801.
    EXPECT_EQ(history(), row_text(e201, sales, false) + row_text(e201, support, false));
    acd_agent_login_all(e201);
    EXPECT_TRUE(is_acd_agent(e201, sales));
    EXPECT_TRUE(is_acd_agent(e201, support));
    // Both entries are gone, including the blanks that the logouts had put before them.
    EXPECT_EQ(get(table_id::extensions, row_of(e201), "loggedout"), "");
}

// The history keeps an agent's rows for "login_keep" (the domain's, else
// the system's); 0 deletes them all, the new one included.
TEST_F(acd_login, history_pruning) {
    // The kept time as the domain stores it, and the number of 202's rows expected after its last
    // change.
    struct row {
        const char* domain_keep;
        int64_t rows_left;
    };
    // When 202 makes its last change its rows are two hours, one hour and no time old. "90m" drops
    // the oldest; "1h" drops the middle one as well, so a row of exactly the kept age already
    // goes.
    const row rows[] = {{"", 3}, {"90m", 2}, {"1h", 1}, {"0", 0}};
    for (const row& r : rows) {
        SetUp();
        set(table_id::domains, domain, "login_keep", r.domain_keep);
        acd_agent_login(e203, support, false);  // another agent's row: only its own writes prune it
        acd_agent_logout(e202, sales, false);   // two hours ago
        // Moves the wall clock by one hour, in milliseconds.
        hand_wall_ms += 3600 * 1000;
        acd_agent_login(e202, sales, false);  // an hour ago
        hand_wall_ms += 3600 * 1000;
        acd_agent_logout(e202, sales, false);  // now
        disk_table& rows = disk_table_of(table_id::login);
        EXPECT_EQ(rows.select(str("e"), str(e202, 0)).size(), r.rows_left) << r.domain_keep;
        // 203's row is two hours old and survives "90m" and "1h", because pruning touches just the
        // agent who is being written. With "0" it was deleted by its own write.
        EXPECT_EQ(rows.select(str("e"), str(e203, 0)).size(), r.rows_left == 0 ? int64_t{0} : int64_t{1})
            << r.domain_keep;
    }
}

// A ring time that ran out logs the ringing agents out of all their
// groups unless the group's "autologout" is "false".
TEST_F(acd_login, unanswering_agents) {
    // An empty setting counts as on, like "true".
    for (const char* setting : {"", "true", "false"}) {
        SetUp();
        set_group(sales, "autologout", setting);
        int32_t call = queued(sales, "ringing");
        // 201 and 202 are rung, 203 is not, so 203 must stay logged in whatever the setting.
        leg(call, e201);
        leg(call, e202);
        log_capture log(log_category::app, 5);
        acd_cobj(call, 0).logout_unanswering_agents();
        bool off = std::string(setting) == "false";
        EXPECT_EQ(is_acd_agent(e201, sales), off) << setting;
        // The call rang for 800, but the logout covers 801 as well.
        EXPECT_EQ(is_acd_agent(e201, support), off) << setting;
        EXPECT_EQ(is_acd_agent(e202, sales), off) << setting;
        EXPECT_TRUE(is_acd_agent(e203, sales));
        // One log line for each of the two agents who were rung.
        EXPECT_EQ(text_count(log.text(), "who did not answer the call"), off ? 0 : 2) << log.text();
        // An empty text is found at position 0, so with "false" this line holds by itself and the
        // count of 0 above does the checking.
        EXPECT_NE(log.text().find(off ? "" : "Logout agent 201 who did not answer the call"), std::string::npos);
    }
}

}  // namespace
