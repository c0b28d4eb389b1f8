// Voicemail call-backs on the hand clock: when the cell phones and the
// supervisor levels are called, when a chain ends (heard message, no cell
// phone, attempts used up, no supervisor left) and the busy owner's retry.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "../hand_clock.h"
#include "../log_capture.h"
#include "apps/mailbox/voicemail_callbacks.h"
#include "attendant_fixture.h"
#include "core/clock.h"

namespace {

// A call placed: the second (from the start) and the number.
using placed = std::pair<int, std::string>;

// Adds an unheard voicemail for the fixture's caller, who is the owner here, and a way to run the
// clock second by second while noting the calls placed. The tests set the owner's extension
// columns before they start the chains.
struct voicemail_callbacks : attendant {
    int32_t message_row = 0;

    void SetUp() override {
        attendant::SetUp();
        // The owner is not on a call unless a case says so.
        memory_table(table_id::legs).set(primary, str("ext"), str(), db_write::none);
        use_hand_clock();
        // Timers already due are run off first, repeated until none is left, so that they do not
        // fire in the seconds a test measures.
        while (run_due_timers(http_thread_queue) > 0) {
        }
        db_table& m = memory_table(table_id::messages);
        message_row = m.new_row(false);
        m.set(message_row, str("user"), str(caller, 0), db_write::none);
        m.set(message_row, str("type"), str("vmail"), db_write::none);
        // The message must be new: a chain stops at its next check once the message has been
        // heard.
        m.set(message_row, str("new"), str("true"), db_write::none);
    }
    void TearDown() override {
        // Both maps are shared by the tests and hold the timers of running chains, so an entry
        // left behind would reach into the next test.
        cell_callback_states().clear();
        supervisor_callback_states().clear();
    }
    // An empty `out` leaves the phone callable, "false" takes it out of the chain.
    void cell(const char* number, const char* out) {
        db_table& cells = memory_table(table_id::cells);
        int32_t row = cells.new_row(false);
        cells.set(row, str("user"), str(caller, 0), db_write::none);
        cells.set(row, str("number"), str(number), db_write::none);
        cells.set(row, str("out"), str(out), db_write::none);
    }
    void settings(const std::vector<std::pair<const char*, const char*>>& values) {
        for (const auto& [name, value] : values) set_extension(caller, name, value);
    }
    // Starts the chains and runs the clock for `seconds`, one second at a
    // time; `at` runs before the second of its number.
    template <class F>
    std::vector<placed> run(int seconds, const log_capture& logs, F at) {
        // Calls are recognised by their log line, so the capture passed to run() has to be at a
        // level that records it. Supervisor calls use the same line.
        static const std::regex line("Calling cell phone (\\S+) for voicemail");
        std::vector<placed> out;
        // Stamps the calls logged since the last look with the given second. Clearing the log
        // afterwards keeps a call from being counted again a second later.
        auto collect = [&](int second) {
            std::string text = logs.text();
            for (std::sregex_iterator i(text.begin(), text.end(), line), end; i != end; ++i)
                out.emplace_back(second, (*i)[1].str());
            clear_log();
        };
        start_voicemail_callbacks(caller);
        // A chain with no delay calls during the start itself, and those calls count as second 0.
        collect(0);
        for (int s = 1; s <= seconds; ++s) {
            // The hook comes before the clock moves, so its change is in force when the timers of
            // that second run.
            at(s);
            advance_clock_s(1);
            run_due_timers(http_thread_queue);
            collect(s);
        }
        return out;
    }
    std::vector<placed> run(int seconds, const log_capture& logs) {
        return run(seconds, logs, [](int) {});
    }
};

TEST_F(voicemail_callbacks, cell_phone_chain) {
    struct row {
        const char* name;
        std::vector<std::pair<const char*, const char*>> settings;
        std::vector<std::pair<const char*, const char*>> cells;
        int heard_at;  // the second the message is heard, 0 for never
        int seconds;
        std::vector<placed> calls;
        bool running_after;
    };
    // With three attempts the calls come at 0, 600 and 1200 s, and the check at 1800 s finds none
    // left and ends the chain. A chain started by the 30 s delay pauses 3600 s instead, hence 30
    // and 3630. A chain whose attempts are used up stays registered until its next check, so two
    // cases end with it still running.
    const row cases[] = {
        {"immediate, 3 attempts of the default pause",
         {{"cell_mwi", "true"}, {"cell_retries", "3"}, {"cell_pause", "0"}},
         {{"0170111", ""}},
         0,
         1800,
         {{0, "0170111"}, {600, "0170111"}, {1200, "0170111"}},
         false},
        {"delayed start, the pause of a started chain",
         {{"cell_mwi", "30"}, {"cell_retries", "2"}, {"cell_pause", "0"}},
         {{"0170111", ""}},
         0,
         3700,
         {{30, "0170111"}, {3630, "0170111"}},
         true},
        {"heard between two attempts",
         {{"cell_mwi", "true"}, {"cell_retries", "3"}, {"cell_pause", "0"}},
         {{"0170111", ""}},
         300,
         1300,
         {{0, "0170111"}},
         false},
        {"a row with out false is never called",
         {{"cell_mwi", "true"}, {"cell_retries", "1"}},
         {{"0170111", "false"}, {"0170222", ""}},
         0,
         10,
         {{0, "0170222"}},
         true},
        {"no cell phone row",
         {{"cell_mwi", "true"}},
         {},
         0,
         700,
         {},
         false},
        {"no chain asked for",
         {{"cell_mwi", "later"}},
         {{"0170111", ""}},
         0,
         700,
         {},
         false},
    };
    for (const row& c : cases) {
        SCOPED_TRACE(c.name);
        memory_table(table_id::cells).delete_all();
        memory_table(table_id::messages).set(message_row, str("new"), str("true"), db_write::none);
        // A case names just the columns it needs, so the values of the one before are emptied
        // first.
        settings({{"cell_mwi", ""}, {"cell_retries", ""}, {"cell_pause", ""}});
        settings(c.settings);
        for (const auto& [number, out] : c.cells) cell(number, out);
        log_capture logs(log_category::app, 9);
        std::vector<placed> calls = run(c.seconds, logs, [&](int s) {
            // The hook starts at second 1, so a heard_at of 0 never matches.
            if (s == c.heard_at)
                memory_table(table_id::messages).set(message_row, str("new"), str("false"), db_write::none);
        });
        EXPECT_EQ(calls, c.calls);
        EXPECT_EQ(cell_callback_states().contains(caller), c.running_after);
        // A chain still running would keep its timer, and the next case's start would leave it
        // alone instead of beginning anew.
        cell_callback_states().clear();
    }
}

// The owner on a call at every check: no call, and the attempts are set back
// each time, so the chain waits for the owner; once free, the next check
// (a minute later) calls.
TEST_F(voicemail_callbacks, busy_owner_is_retried_after_a_minute) {
    settings({{"cell_mwi", "true"}, {"cell_retries", "2"}, {"cell_pause", "0"}});
    cell("0170111", "");
    db_table& legs = memory_table(table_id::legs);
    // The primary leg carrying the owner's extension is what makes the owner busy.
    legs.set(primary, str("ext"), str(caller, 0), db_write::none);
    log_capture logs(log_category::app, 9);
    std::vector<placed> calls = run(400, logs, [&](int s) {
        if (s == 330) legs.set(primary, str("ext"), str(), db_write::none);
    });
    // Checks fall on full minutes from second 0. The owner is free from 330, so the next check at
    // 360 places the call.
    EXPECT_EQ(calls, (std::vector<placed>{{360, "0170111"}}));
    ASSERT_TRUE(cell_callback_states().contains(caller));
    // The last attempt is spent, yet the entry stays until a later check removes it.
    EXPECT_EQ(cell_callback_states()[caller].attempts_left, 0);
}

TEST_F(voicemail_callbacks, supervisor_levels_skip_empty_ones_and_give_up) {
    // The first level has no number and is skipped without costing time: level 2 is called at 10
    // s, right after the initial delay. Its list names 0300 twice, but the number is called once
    // per round.
    settings({{"super_mwi", "10"},
              {"super_number", ""},
              {"super_number2", "0300 0200 0300"},
              {"super_retries2", "2"}});
    log_capture logs(log_category::app, 9);
    std::vector<placed> calls = run(1300, logs, [](int s) {
        // The second round is at 610 s, so the chain gives up at 1210 s, one second after the log
        // level drops from 9 to 4.
        if (s == 1209) set_log_level(log_category::app, str("4"));
    });
    EXPECT_EQ(calls, (std::vector<placed>{{10, "0200"}, {10, "0300"}, {610, "0200"}, {610, "0300"}}));
    EXPECT_FALSE(supervisor_callback_states().contains(caller));
}

TEST_F(voicemail_callbacks, supervisor_chain_gives_up_with_its_log_line) {
    // Level 5 alone has a number, so the four empty levels before it are passed over. It gets one
    // attempt and a pause of 5 s, after which the chain has nobody left; the ten seconds below
    // cover that.
    settings({{"super_mwi", "0"}, {"super_number5", "0500"}, {"super_retries5", "1"}, {"super_pause5", "5"}});
    log_capture logs(log_category::app, 4);
    start_voicemail_callbacks(caller);
    // The clock has not moved yet: with a delay of 0 the first timer is already due.
    run_due_timers(http_thread_queue);
    for (int s = 0; s < 10; ++s) {
        advance_clock_s(1);
        run_due_timers(http_thread_queue);
    }
    EXPECT_NE(logs.text().find("Message for 40 could not be delivered to any of the supervisors"), std::string::npos);
    EXPECT_FALSE(supervisor_callback_states().contains(caller));
}

// A later message does not restart a running delayed chain.
TEST_F(voicemail_callbacks, later_message_leaves_a_running_chain_alone) {
    settings({{"cell_mwi", "100"}, {"cell_retries", "1"}});
    cell("0170111", "");
    start_voicemail_callbacks(caller);
    // The due time shows a restart directly: a timer set anew at 50 s would be due at 150 s
    // instead of 100 s.
    uint64_t due = cell_callback_states()[caller].timer.due();
    advance_clock_s(50);
    start_voicemail_callbacks(caller);
    EXPECT_EQ(cell_callback_states()[caller].timer.due(), due);
}

}  // namespace
