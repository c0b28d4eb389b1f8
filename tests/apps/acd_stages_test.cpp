// The stages of a queued call on the hand clock: the agents an algorithm
// chooses within the speed limit, the usage order of the "idle"
// algorithm, the maximum of connected calls, the stage timer (the group's
// "delay", one second while the call holds the turn without ringing), the
// ring time-out and the group's numbered prompts.
#include "apps/acd/acd_stages.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

#include "../log_capture.h"
#include "acd_fixture.h"
#include "accounts/account_names.h"
#include "apps/acd/acd_cobj.h"
#include "apps/acd/acd_entry.h"
#include "apps/acd/acd_events.h"
#include "core/timer.h"

namespace {

struct acd_stages : acd_world {
    int32_t sales = 0;
    int32_t caller = 0;
    void SetUp() override {
        acd_world::SetUp();
        install_acd_events();
        for (const char* name : {"201", "202", "203", "204", "205"}) extension(name);
        account("640", "hunts", table_id::hunts);
        sales = group("800", "201 202 203 204 205");
        set_group(sales, "ignore_login", "all");
        caller = queued(sales, "waiting", "1797371990.000");
    }
    int32_t id(const std::string& name) const { return find_account(domain, str(name.c_str())); }
    // "201 202" as the blank-separated account ids.
    std::string ids(const std::string& names) const {
        std::istringstream in(names);
        std::string out, name;
        while (in >> name) out += (out.empty() ? "" : " ") + (id(name) != 0 ? std::to_string(id(name)) : name);
        return out;
    }
    id_set set_of(const std::string& names) const {
        id_set s;
        std::istringstream in(names);
        std::string name;
        while (in >> name) s.insert(id(name));
        return s;
    }
    std::string names_of(const id_set& s) const {
        std::string out;
        for (int32_t a : s) out += (out.empty() ? "" : " ") + std::string(account_name(a).view());
        return out;
    }
};

}  // namespace

// Each algorithm over the same candidates, within the speed limit.
TEST_F(acd_stages, selection) {
    struct row {
        const char* algorithm;
        const char* speed_limit;
        const char* usage;  // names
        const char* all_agents;
        const char* pool1;
        const char* candidates;
        const char* preferred;  // the caller's address-book agent
        const char* chosen;     // names, ascending; "" with `count` for random
        int count;
    };
    const row rows[] = {
        {"idle", "2", "202 201", "", "", "201 202 203", "", "202 203", 2},
        {"idle", "1", "202 201", "", "", "201 202", "", "202", 1},  // least recently used
        {"idle", "3/10", "", "", "", "201 202 203 204", "", "202 203 204", 3},
        {"list", "1", "", "201 202", "203", "203", "", "203", 1},
        {"list", "2", "", "640 204 201", "", "201 202 204", "", "201 204", 2},
        {"list", "1", "", "201", "", "202", "", "", 0},
        {"random", "3/10", "", "", "", "201 202 203 204 205", "", nullptr, 3},
        {"", "0", "", "", "", "201 202 203", "", nullptr, 1},
        {"", "-4", "", "", "", "201 202 203", "", nullptr, 1},
        {"list", "1", "", "201 202", "", "201 202 205", "205", "205", 1},
        {"idle", "1", "", "", "", "201 202 205", "205", "205", 1},
        {"list", "2", "", "201 202", "", "201 202 205", "205", "201 205", 2},
        {"list", "1", "", "201 202", "", "201 202", "205", "201", 1},  // preferred but not available
    };
    int32_t entry = memory_table(table_id::adrbook).new_row(false);
    for (const row& r : rows) {
        SCOPED_TRACE(std::string(r.algorithm) + " " + r.speed_limit + " " + r.candidates + " " + r.preferred);
        set_group(sales, "algorithm", r.algorithm);
        set_group(sales, "speed_limit", r.speed_limit);
        set_group(sales, "usage", ids(r.usage));
        set_group(sales, "all_agents", r.all_agents);
        set_group(sales, "pool1", r.pool1);
        set(table_id::adrbook, entry, "agent", r.preferred);
        set(table_id::cobjs, caller, "i4", *r.preferred ? std::to_string(entry) : "");
        log_capture log(log_category::app, 9);
        acd_cobj h(caller, 0);
        id_set chosen = acd_select_agents(h, sales, set_of(r.candidates));
        EXPECT_EQ(static_cast<int>(chosen.size()), r.count);
        if (r.chosen) {
            EXPECT_EQ(names_of(chosen), r.chosen);
        }
        if (std::string(r.all_agents).find("640") != std::string::npos) {
            EXPECT_EQ(text_count(log.text(), "User 640 not found"), 1) << log.text();
        }
    }
}

// The idle algorithm's log lines name the usage list and the order.
TEST_F(acd_stages, idle_log_lines) {
    set_group(sales, "algorithm", "idle");
    set_group(sales, "speed_limit", "2");
    set_group(sales, "usage", ids("202 201"));
    log_capture log(log_category::app, 9);
    acd_cobj h(caller, 0);
    acd_select_agents(h, sales, set_of("201 202 203"));
    EXPECT_EQ(text_count(log.text(), "Agents for idle algorithm: 202 201"), 1) << log.text();
    EXPECT_EQ(text_count(log.text(), "Agents for the idle algorithm are: 203 and 202 201 (limit is 2)"), 1)
        << log.text();
}

// An agent who takes a call goes to the end; entries that name no
// extension are dropped.
TEST_F(acd_stages, usage_order) {
    struct row {
        const char* usage;
        const char* agent;
        const char* stored;
    };
    const row rows[] = {
        {"202 201 640", "202", "201 202"},
        {"", "203", "203"},
        {"201 x 202", "640", "201 202"},
    };
    for (const row& r : rows) {
        set_group(sales, "usage", ids(r.usage));
        acd_cobj h(caller, 0);
        acd_note_agent_used(h, sales, id(r.agent));
        EXPECT_EQ(get(table_id::acds, row_of(sales), "usage"), ids(r.stored)) << r.usage << " + " << r.agent;
    }
}

// More connected calls than "maxcall" stop the step without a timer;
// otherwise a call without available agents holds the turn ("next") and
// the step repeats after one second.
TEST_F(acd_stages, maximum_of_connected_calls) {
    set_group(sales, "all_agents", "");
    set_group(sales, "maxcall", "2");
    for (int n : {3, 2}) {
        SCOPED_TRACE(n);
        clear_call_object_callbacks();
        db_table& cobjs = memory_table(table_id::cobjs);
        for (int32_t call : cobjs.select(str("iu"), str(sales, 0))) set(table_id::cobjs, call, "state", "");
        for (int i = 0; i < n; ++i) set(table_id::cobjs, queued(sales, "connected"), "state", "connected");
        set(table_id::cobjs, caller, "is", "waiting");
        log_capture log(log_category::app, 9);
        { acd_cobj(caller, 0).next_stage(); }
        EXPECT_EQ(text_count(log.text(), "Maximum calls 2 reached"), n > 2 ? 1 : 0) << log.text();
        EXPECT_EQ(has_call_object_callback(caller, str("next_stage")), n <= 2);
        EXPECT_EQ(get(table_id::cobjs, caller, "is"), n > 2 ? "waiting" : "next");
    }
}

// The stage timer: "delay" seconds while ringing (below 1: 5), one second
// while the call is "next".  Before the step is due the group is made full
// (more connected calls than "maxcall"), so the step that the timer runs
// stops without arming another: the timer's end shows when it fired.
TEST_F(acd_stages, stage_timer) {
    set_group(sales, "all_agents", "");
    struct row {
        const char* state;
        const char* delay;
        int64_t seconds;
    };
    const row rows[] = {{"ringing", "3", 3}, {"ringing", "0", 5}, {"ringing", "", 5}, {"next", "10", 1},
                        {"waiting", "10", 1}};
    for (const row& r : rows) {
        SCOPED_TRACE(std::string(r.state) + " " + r.delay);
        clear_call_object_callbacks();
        set_group(sales, "delay", r.delay);
        set_group(sales, "maxcall", "");
        set(table_id::cobjs, caller, "state", "");
        set(table_id::cobjs, caller, "is", r.state);
        log_capture log(log_category::app, 9);
        { acd_cobj(caller, 0).next_stage(); }
        EXPECT_EQ(text_count(log.text(), "Next stage in 800 has no agents available"), 1);
        set_group(sales, "maxcall", "0");
        set(table_id::cobjs, caller, "state", "connected");
        run_clock_s(http_thread_queue, r.seconds - 1);
        EXPECT_TRUE(has_call_object_callback(caller, str("next_stage")));
        EXPECT_EQ(text_count(log.text(), "Maximum calls 0 reached"), 0) << log.text();
        run_clock_s(http_thread_queue, 1);
        EXPECT_FALSE(has_call_object_callback(caller, str("next_stage")));
        EXPECT_EQ(text_count(log.text(), "Maximum calls 0 reached"), 1) << log.text();
    }
}

// The ring time-out is armed only for an integer "timeout"; ringback
// withdraws the announcement timers.
TEST_F(acd_stages, ring_timer) {
    struct row {
        const char* timeout;
        const char* ringback;
        bool user;
        bool announcements;
    };
    const row rows[] = {
        {"20", "", true, false}, {"20s", "", false, false}, {"", "false", false, true}, {" 7 ", "true", true, false}};
    for (const row& r : rows) {
        SCOPED_TRACE(std::string(r.timeout) + "/" + r.ringback);
        clear_call_object_callbacks();
        set_group(sales, "timeout", r.timeout);
        set_group(sales, "ringback", r.ringback);
        schedule_call_object_callback(caller, 5000, str("mute"), str(), false);
        schedule_call_object_callback(caller, 5000, str("prompt"), str(), false);
        { acd_cobj(caller, 0).arm_ring_timer(); }
        EXPECT_EQ(has_call_object_callback(caller, str("user")), r.user);
        EXPECT_EQ(has_call_object_callback(caller, str("mute")), r.announcements);
        EXPECT_EQ(has_call_object_callback(caller, str("prompt")), r.announcements);
    }
}

// Sending a call back: the agents whose legs rang missed it (each once),
// their legs end and the next stage runs at once.
TEST_F(acd_stages, send_back_to_queue) {
    set_group(sales, "all_agents", "");
    leg(caller, id("201"));
    leg(caller, id("202"));
    leg(caller, id("202"));
    set(table_id::cobjs, caller, "is", "ringing");
    set(table_id::cobjs, caller, "missed", std::to_string(id("203")));
    log_capture log(log_category::app, 9);
    { acd_cobj(caller, 0).send_back_to_queue(); }
    EXPECT_EQ(text_count(log.text(), "Agent 201 missed a call"), 1) << log.text();
    EXPECT_EQ(text_count(log.text(), "Agent 202 missed a call"), 1) << log.text();
    EXPECT_EQ(text_count(log.text(), "Next stage in 800"), 1) << log.text();
    std::set<std::string> stored;
    std::istringstream in(get(table_id::cobjs, caller, "missed"));
    for (std::string w; in >> w;) stored.insert(w);
    EXPECT_EQ(stored,
              (std::set<std::string>{std::to_string(id("201")), std::to_string(id("202")), std::to_string(id("203"))}));
}

// The numbered prompts, silenced while their service flag is on.
TEST_F(acd_stages, prompt_files) {
    flag("day", "true");
    flag("night", "false");
    struct row {
        const char* file;
        const char* flag;
        const char* result;
    };
    const row rows[] = {{"", "day", ""},
                        {"w.wav", "", "w.wav"},
                        {"w.wav", "day", ""},
                        {"w.wav", "night", "w.wav"},
                        {"w.wav", "nobody", "w.wav"}};
    for (const row& r : rows) {
        set_group(sales, "wavfile3", r.file);
        set_group(sales, "flag3", r.flag);
        EXPECT_EQ(std::string(acd_prompt_file(domain, sales, 3).view()), r.result) << r.file << " " << r.flag;
    }
    EXPECT_TRUE(acd_prompt_file(domain, sales, 10).empty());
}
