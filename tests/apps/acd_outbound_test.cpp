// The outbound list of the agent groups on the hand clock: the call-up
// within its agent and waiting-caller limits and its gap between attempts,
// the call-backs placed once the queue has passed their place, the offer
// of the list to one free agent per tick, and an agent's walk through the
// list.
#include "apps/acd/acd_outbound.h"

#include <gtest/gtest.h>

#include <string>

#include "../log_capture.h"
#include "acd_fixture.h"
#include "apps/acd/acd_cobj.h"
#include "apps/acd/acd_counters.h"
#include "apps/system_calls/caller_cobj.h"

namespace {

struct acd_outbound : acd_world {
    int32_t e201 = 0, e202 = 0, e301 = 0, e302 = 0, e303 = 0;
    int32_t sales = 0;
    void SetUp() override {
        acd_world::SetUp();
        disk_table_of(table_id::outbounds).delete_all();
        install_caller_events();
        tried_outbound().clear();
        e201 = extension("201");
        e202 = extension("202");
        sales = group("800", "201 202");
        for (int32_t agent : {e201, e202}) registered(agent);
        // The called numbers are phones of the domain, so that a placed
        // call rings at once.
        e301 = extension("301");
        e302 = extension("302");
        e303 = extension("303");
        for (int32_t called : {e301, e302, e303}) registered(called);
    }
    void TearDown() override {
        tried_outbound().clear();
        acd_world::TearDown();
    }
    int32_t entry(const char* number, const char* status = "", const char* pos = "", const char* time = "") {
        disk_table& rows = disk_table_of(table_id::outbounds);
        int32_t row = rows.new_row(false);
        rows.set(row, str("number"), str(number), false);
        rows.set(row, str("user"), str(sales, 0), false);
        rows.set(row, str("status"), str(status), false);
        rows.set(row, str("pos"), str(pos), false);
        rows.set(row, str("time"), str(time), true);
        return row;
    }
    static std::string cell(int32_t row, const char* column) {
        return std::string(disk_table_of(table_id::outbounds).get(row, str(column)).view());
    }
    // The calls the group placed so far: legs ringing a called phone.
    int placed() const {
        int n = 0;
        db_table& legs = memory_table(table_id::legs);
        for (int32_t l : legs.all_rows()) {
            int32_t rung = legs.get(l, str("ext")).to_int();
            n += rung == e301 || rung == e302 || rung == e303;
        }
        return n;
    }
    // Agent 201's call to the outbound star code.
    int32_t agent_call() const {
        int32_t call = memory_table(table_id::cobjs).new_row(false);
        set(table_id::cobjs, call, "domain", std::to_string(domain));
        set(table_id::cobjs, call, "type", "starcode");
        int32_t primary = leg(call, e201);
        set(table_id::legs, primary, "to", "<sip:*77800@pbx.example>");
        set(table_id::cobjs, call, "leg", std::to_string(primary));
        return call;
    }
    static std::string now_text(int64_t offset_s) {
        return std::string(format_seconds_ms(hand_wall_ms + static_cast<uint64_t>(offset_s * 1000)).view());
    }
};

// Call-up runs only with enough available agents and places no more calls
// than the waiting callers leave room for.
TEST_F(acd_outbound, call_up_limits) {
    struct row {
        const char* what;
        const char* cuma;
        const char* cumw;
        int available;  // agents free of the two
        int waiting;
        int entries;
        int placed;
        int after_second_tick;
    };
    const row rows[] = {
        {"cuma 2 with one available agent", "2", "5", 1, 0, 3, 0, 0},
        {"cuma 2 with two available agents", "2", "5", 2, 0, 3, 3, 3},
        {"cumw 5 with 3 waiting", "", "5", 2, 3, 3, 2, 3},
        {"cumw 5 with 5 waiting", "", "5", 2, 5, 3, 0, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        SetUp();
        set_group(sales, "callup", "true");
        set_group(sales, "cuma", r.cuma);
        set_group(sales, "cumw", r.cumw);
        set_group(sales, "cuto", "30");
        if (r.available < 2) busy(e202);
        for (int i = 0; i < r.waiting; ++i) queued(sales, "waiting");
        const char* numbers[] = {"301", "302", "303"};
        for (int i = 0; i < r.entries; ++i) entry(numbers[i]);
        check_agent_group_outbound();
        EXPECT_EQ(placed(), r.placed);
        int trying = 0;
        for (int32_t row : disk_table_of(table_id::outbounds).all_rows()) {
            if (cell(row, "status") != "Trying") continue;
            ++trying;
            EXPECT_EQ(cell(row, "atts"), "1");
            EXPECT_EQ(cell(row, "time"), now_text(0));
        }
        EXPECT_EQ(trying, r.placed);
        // The next tick takes only the rows not "Trying".
        check_agent_group_outbound();
        EXPECT_EQ(placed(), r.after_second_tick);
    }
}

// A number tried is not taken again within "cugap" seconds, and only once
// its status is empty again; call-back requests are no call-up numbers.
TEST_F(acd_outbound, call_up_gap) {
    set_group(sales, "callup", "true");
    set_group(sales, "cumw", "5");
    set_group(sales, "cugap", "600");
    int32_t number = entry("301");
    entry("302", "", now_text(3600).c_str());  // a call-back request far in the future
    EXPECT_EQ(next_callup_entry(sales), number);
    hand_wall_ms += 1;  // any moment after the entry
    EXPECT_EQ(next_callup_entry(sales), number);
    disk_table_of(table_id::outbounds).set(number, str("time"), str(now_text(0).c_str()), false);
    disk_table_of(table_id::outbounds).set(number, str("status"), str("Trying"), true);
    EXPECT_EQ(next_callup_entry(sales), 0);
    disk_table_of(table_id::outbounds).set(number, str("status"), str(), true);
    hand_wall_ms += 599 * 1000;
    EXPECT_EQ(next_callup_entry(sales), 0) << "before ten minutes";
    hand_wall_ms += 1000;
    EXPECT_EQ(next_callup_entry(sales), number) << "after ten minutes";
}

// A call-back request is placed once the queue served a call that entered
// after it, or at once with no call served; never while all agents are
// away.
TEST_F(acd_outbound, call_backs) {
    struct row {
        const char* what;
        int64_t pos_offset;     // the request's place against now
        int64_t served_offset;  // entry of the served call; 0: none
        bool away;
        bool placed;
    };
    const row rows[] = {
        {"older than the latest served call", -60, -30, false, true},
        {"younger than the latest served call", -30, -60, false, false},
        {"no call served", -30, 0, false, true},
        {"all agents in do-not-disturb", -60, -30, true, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        SetUp();
        int32_t request = entry("301", "", now_text(r.pos_offset).c_str());
        queued(sales, "waiting", now_text(-90));  // waiting calls are not served
        if (r.served_offset != 0) queued(sales, "connected", now_text(r.served_offset));
        if (r.away) {
            set_extension(e201, "dnd", "true");
            set_extension(e202, "dnd", "true");
        }
        place_due_callbacks(sales);
        EXPECT_EQ(cell(request, "status"), r.placed ? "Trying" : "");
        EXPECT_EQ(placed(), r.placed ? 1 : 0);
    }
}

// A placed call that fails gives its row back to the list while the
// attempts stay below "cumt", and marks it "Error" after the last.
TEST_F(acd_outbound, a_failed_call_is_retried_up_to_cumt_attempts) {
    struct row {
        const char* cumt;
        const char* atts;
        const char* status;
    };
    const row rows[] = {{"2", "1", ""}, {"2", "2", "Error"}, {"3", "2", ""}, {"", "1", "Error"}};
    for (const row& r : rows) {
        SCOPED_TRACE(std::string("cumt ") + r.cumt + ", atts " + r.atts);
        set_group(sales, "cumt", r.cumt);
        int32_t number = entry("301", "Trying");
        disk_table_of(table_id::outbounds).set(number, str("atts"), str(r.atts), true);
        outbound_attempt_failed(number);
        EXPECT_EQ(cell(number, "status"), r.status);
    }
}

TEST_F(acd_outbound, latest_served_entry) {
    EXPECT_EQ(latest_served_entry_time(sales), 0u);
    queued(sales, "waiting", "1797371999.000");
    queued(sales, "", "1797371998.000");
    EXPECT_EQ(latest_served_entry_time(sales), 0u);
    queued(sales, "connected", "1797371990.250");
    queued(sales, "ringing", "1797371980.000");
    EXPECT_EQ(latest_served_entry_time(sales), 1797371990250u);
}

// Without call-up, one free agent not yet offered gets the list per tick.
TEST_F(acd_outbound, the_list_is_offered_to_one_agent_per_tick) {
    entry("301");
    set(table_id::domains, domain, "code_ob", "");
    check_agent_group_outbound();
    EXPECT_TRUE(tried_outbound().empty()) << "no outbound star code";
    set(table_id::domains, domain, "code_ob", "*77");
    log_capture log(log_category::app, 7);
    check_agent_group_outbound();
    EXPECT_EQ(tried_outbound().size(), 1u);
    EXPECT_EQ(tried_outbound().count(e201), 1u);
    check_agent_group_outbound();
    EXPECT_EQ(tried_outbound().size(), 2u);
    EXPECT_EQ(tried_outbound().count(e202), 1u);
    EXPECT_EQ(text_count(log.text(), "Starting outbound call list for"), 2) << log.text();
    check_agent_group_outbound();
    EXPECT_EQ(tried_outbound().size(), 2u) << "each agent once";
}

// An agent's walk: refused when not logged in, the prompts of an empty,
// answered or finished list, and the cursor that stays on a number that
// did not answer.
TEST_F(acd_outbound, an_agents_walk_through_the_list) {
    struct row {
        const char* what;
        std::vector<const char*> statuses;
        bool logged_in;
        bool restart;
        int cursor;  // index of the row the cursor stood on; -1: none
        const char* log_line;
    };
    const row rows[] = {
        {"not logged in", {""}, false, true, -1, "is not logged into the agent group"},
        {"an empty list", {}, true, true, -1, "No numbers found in the outbound list for user 800"},
        {"every number answered",
         {"Ok", "Ok"},
         true,
         true,
         -1,
         "Looks like all the outbound numbers are already called successfully for user 800"},
        {"past the last number", {"Ok", "Ok"}, true, false, 1, "Completed the outbound list for user 800"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        SetUp();
        if (!r.logged_in) {
            set_extension(e201, "loggedout", std::to_string(sales));
            agent_acd_cache_fill(e201);
        }
        std::vector<int32_t> ids;
        for (const char* status : r.statuses) ids.push_back(entry("301", status));
        int32_t call = agent_call();
        if (r.cursor >= 0) set(table_id::cobjs, call, "i5", std::to_string(ids[r.cursor]));
        log_capture log(log_category::app, 5);
        acd_cobj(call, 0).call_next_outbound(sales, e201, r.restart);
        EXPECT_NE(log.text().find(r.log_line), std::string::npos) << log.text();
        EXPECT_EQ(get(table_id::cobjs, call, "is"), "rejecting");
        EXPECT_EQ(get(table_id::cobjs, call, "iu"), std::to_string(sales));
        EXPECT_EQ(get(table_id::cobjs, call, "ia"), std::to_string(e201));
    }
}

// The agent's "#" during a list call ends the listed party's leg; once the
// number has its result ("obc") or its party has hung up ("obp") it also
// dials the next number: the following one after an answer, the same one
// again after a failure.  While the number is still dialled ("obs") it
// dials nothing.
TEST_F(acd_outbound, the_agents_hash_key_dials_the_next_number) {
    struct row {
        const char* state;
        const char* result;  // the current number's status
        int dialled;         // index of the number dialled next; -1: none
    };
    const row rows[] = {
        {"obc", "Ok", 1},
        {"obp", "Ok", 1},
        {"obc", "Error", 0},
        {"obs", "", -1},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::string(r.state) + " " + r.result);
        SetUp();
        const int32_t numbers[] = {entry("301"), entry("302")};
        int32_t call = agent_call();
        acd_cobj(call, 0).call_next_outbound(sales, e201, true);
        ASSERT_EQ(get(table_id::cobjs, call, "is"), "obs");
        int32_t agent_leg = std::stoi(get(table_id::cobjs, call, "leg"));
        // The listed party's leg, as the dialled call would have added it.
        int32_t listed = leg(call, e301);
        set(table_id::legs, listed, "state", "connected");
        disk_table_of(table_id::outbounds).set(numbers[0], str("status"), str(r.result), true);
        set(table_id::cobjs, call, "is", r.state);
        log_capture log(log_category::app, 5);
        acd_cobj(call, 0).on_dtmf(str("#"), agent_leg);
        EXPECT_EQ(get(table_id::legs, listed, "state"), "terminated");
        if (r.dialled < 0) {
            EXPECT_EQ(text_count(log.text(), "Starting the outbound call to"), 0) << log.text();
            EXPECT_EQ(get(table_id::cobjs, call, "is"), r.state);
            continue;
        }
        const char* number = r.dialled == 0 ? "301" : "302";
        EXPECT_EQ(text_count(log.text(), std::string("Starting the outbound call to ") + number), 1) << log.text();
        EXPECT_EQ(get(table_id::cobjs, call, "is"), "obs");
        EXPECT_EQ(get(table_id::cobjs, call, "i5"), std::to_string(numbers[r.dialled]));
    }
}

}  // namespace
