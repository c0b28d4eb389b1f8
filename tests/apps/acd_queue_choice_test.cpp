// The choice of an agent group's next waiting call: the earliest entry
// time, ties to the lower id, calls in "next" and (without parallel
// ringing) "ringing" holding the turn, the excluded call, and the callers
// with an available preferred agent under "policy" "same".
#include "apps/acd/acd_queue_choice.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "acd_fixture.h"
#include "apps/acd/acd_cobj.h"

namespace {

// One queued call: its state, entry time and preferred agent ("" none).
struct queued_call {
    // The first two members are handed to queued() as text; an empty entry time is itself a case
    // and must be chosen ahead of "90.000".
    const char* state;
    const char* entered;
    // An extension's name, not its account id, so a row can also name an agent that does not
    // exist, such as "999".
    const char* agent;
};

// A row speaks of its calls by 1-based position because their real ids are known only once the
// calls are created; that leaves 0 free to mean none.
struct choice_row {
    const char* name;
    std::vector<queued_call> calls;  // ids 1, 2, 3... in this order
    const char* parallel_ring;
    const char* policy;
    bool agent_202_busy;
    int32_t excluded;  // by position, 0 none
    int32_t chosen;    // by position, 0 none
};

// GoogleTest finds this by argument-dependent lookup and uses it to print the parameter; without
// it a failure would show the struct as raw bytes instead of the row's name.
void PrintTo(const choice_row& r, std::ostream* out) { *out << r.name; }

struct next_call : acd_world, testing::WithParamInterface<choice_row> {};

TEST_P(next_call, select_next_waiting_call) {
    const choice_row& r = GetParam();
    int32_t sales = group("800", "201 202");
    // Both agents are registered and cached in every row, so agent_202_busy alone decides whether
    // 202 is available.
    for (const char* name : {"201", "202"}) {
        int32_t agent = extension(name);
        registered(agent);
        agent_acd_cache_fill(agent);
    }
    set_group(sales, "parallel_ring", r.parallel_ring);
    set_group(sales, "policy", r.policy);
    if (r.agent_202_busy) busy(find_account(domain, str("202")));
    std::vector<int32_t> ids;
    for (const queued_call& q : r.calls) {
        int32_t call = queued(sales, q.state, q.entered);
        // Tests the first character: an empty name adds no address book entry and leaves the call
        // without a preferred agent.
        if (*q.agent != 0) {
            // The preferred agent is reached in two steps: the call's "i4" holds the id of an
            // adrbook row, and that row's "agent" holds the extension name.
            int32_t entry = memory_table(table_id::adrbook).new_row(false);
            set(table_id::adrbook, entry, "agent", q.agent);
            set(table_id::cobjs, call, "i4", std::to_string(entry));
        }
        ids.push_back(call);
    }
    // This call enters at 1.000, earlier than the calls of the table, but it is "connected", so it
    // neither competes nor holds the turn.
    int32_t asker = queued(sales, "connected", "1.000");  // any handle of the group
    acd_cobj handle(asker, 0);
    // Turns positions into ids: chosen 2 becomes ids[1], and 0 stays 0, which is also what the
    // function returns when no call may go next.
    int32_t excluded = r.excluded == 0 ? 0 : ids[r.excluded - 1];
    int32_t expected = r.chosen == 0 ? 0 : ids[r.chosen - 1];
    EXPECT_EQ(select_next_waiting_call(handle, excluded), expected);
}

// With "policy" "same" the preferred callers are compared among themselves first: of the entries
// 90 (no agent), 100 (for 201) and 95 (for 202) the third call wins, although the first has waited
// longest. If 202 is busy or the name is unknown, the plain order by entry time decides again.
const choice_row choice_rows[] = {
    {"earliest entry first", {{"waiting", "100.000", ""}, {"waiting", "90.000", ""}}, "", "", false, 0, 2},
    {"equal times: the lower id", {{"waiting", "90.000", ""}, {"waiting", "90.000", ""}}, "", "", false, 0, 1},
    {"an empty entry time comes first", {{"waiting", "90.000", ""}, {"waiting", "", ""}}, "", "", false, 0, 2},
    {"no waiting call", {{"connected", "90.000", ""}, {"init", "80.000", ""}}, "", "", false, 0, 0},
    {"the excluded call is never chosen", {{"waiting", "90.000", ""}, {"waiting", "100.000", ""}}, "", "", false, 1, 2},
    {"a call in next holds the turn", {{"next", "50.000", ""}, {"waiting", "90.000", ""}}, "", "", false, 0, 0},
    {"the call in next is the excluded one", {{"next", "50.000", ""}, {"waiting", "90.000", ""}}, "", "", false, 1, 2},
    {"a ringing call holds the turn", {{"ringing", "50.000", ""}, {"waiting", "90.000", ""}}, "", "", false, 0, 0},
    {"a ringing call with parallel ringing",
     {{"ringing", "50.000", ""}, {"waiting", "90.000", ""}},
     "true",
     "",
     false,
     0,
     2},
    {"a call in next with parallel ringing",
     {{"next", "50.000", ""}, {"waiting", "90.000", ""}},
     "true",
     "",
     false,
     0,
     0},
    {"policy same: the caller of an available agent first",
     {{"waiting", "90.000", ""}, {"waiting", "100.000", "202"}},
     "",
     "same",
     false,
     0,
     2},
    {"policy same: the preferred agent is busy",
     {{"waiting", "90.000", ""}, {"waiting", "100.000", "202"}},
     "",
     "same",
     true,
     0,
     1},
    {"policy same: the earlier of two preferred callers",
     {{"waiting", "90.000", ""}, {"waiting", "100.000", "201"}, {"waiting", "95.000", "202"}},
     "",
     "same",
     false,
     0,
     3},
    {"policy same: no such agent", {{"waiting", "90.000", ""}, {"waiting", "100.000", "999"}}, "", "same", false, 0, 1},
    {"another policy ignores preferred agents",
     {{"waiting", "90.000", ""}, {"waiting", "100.000", "202"}},
     "",
     "linear",
     false,
     0,
     1},
};

// ValuesIn takes the whole array, so a new row becomes a test without further changes. The tests
// are numbered by row index, so a row inserted in the middle renumbers those after it.
INSTANTIATE_TEST_SUITE_P(rows, next_call, testing::ValuesIn(choice_rows));

}  // namespace
