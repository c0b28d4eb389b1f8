// The recalculation queue on the hand clock: coalescing of schedules, the
// per-tick budget of "notify_count", the silence of an unchanged state (which
// still refreshes the pickup watchers), and the stored list's versions and
// terminated dialogs; feature keys that change only on a real change.
#include "presence/dialog_recalc.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../log_capture.h"
#include "calls/call_state_services.h"
#include "presence_fixture.h"

using namespace presence;

namespace {

// A static inside a function can be reached without a capture, so the event hook and the cases
// share one counter.
int& told() {
    static int n = 0;
    return n;
}

struct dialog_recalc : presence_fixture {
    // The base set-up has to run first: it assigns a fresh presence_services, which would wipe out
    // a hook installed before it. The hook replaces the real event and only counts.
    void SetUp() override {
        presence_fixture::SetUp();
        told() = 0;
        presence_services_to_install().emit_dialog_event = [](int32_t, int32_t, const dialog_list&) { ++told(); };
    }
    void set_notify_count(const char* value) { ctrl_write_registry(setting_notify_count, str(value), false); }
    // One tick of the queue's timer: 10 ms on.
    void tick() {
        advance_clock_ms(10);
        run_due_timers(http_thread_queue);
    }
};

TEST_F(dialog_recalc, five_schedules_before_the_tick_calculate_once) {
    int32_t ext = extension("41");
    for (int i = 0; i < 5; ++i) schedule_dialog_state(ext);
    EXPECT_EQ(queued_dialog_states(), 1);
    tick();
    EXPECT_EQ(told(), 1);
    EXPECT_EQ(dialog_states()[ext].version, 1);  // first calculation, even without dialogs
    EXPECT_EQ(queued_dialog_states(), 0);
}

// With a budget of 10, 25 accounts take ticks of 10, 10 and 5, and a fourth tick finds nothing.
// Zero and negative settings still let one account through per tick, so the queue cannot stall.
TEST_F(dialog_recalc, the_budget_spreads_a_long_queue_over_ticks) {
    struct case_row {
        const char* notify_count;
        int accounts;
        std::vector<int> per_tick;
    } cases[] = {
        {"10", 25, {10, 10, 5, 0}},
        {"0", 3, {1, 1, 1, 0}},
        {"-4", 2, {1, 1, 0}},
    };
    // Runs on across the rows, giving extensions 100 to 129, so each account is calculated for the
    // first time. A reused account with an unchanged state would be silent and spoil the counts.
    int name = 100;
    for (const case_row& c : cases) {
        set_notify_count(c.notify_count);
        for (int i = 0; i < c.accounts; ++i) schedule_dialog_state(extension(std::to_string(name++).c_str()));
        for (int expected : c.per_tick) {
            told() = 0;
            tick();
            EXPECT_EQ(told(), expected) << "notify_count " << c.notify_count;
        }
        EXPECT_FALSE(run_due_timers(http_thread_queue)) << "the timer stays idle once the queue is empty";
    }
}

TEST_F(dialog_recalc, an_unchanged_state_tells_nobody_but_refreshes_pickup_watchers) {
    int32_t ext = extension("41");
    int32_t watcher = extension("43");
    // Extension 43 becomes a pickup watcher of 41 only through update_watchers, which has to
    // follow the change of the domain's column.
    memory_table(table_id::domains).set(domain, str("pickups"), str("41"), db_write::none);
    update_watchers(domain, watcher);
    schedule_dialog_state(ext);
    tick();
    ASSERT_EQ(told(), 1);
    // Opened after the first tick, so the captured lines belong to the second, unchanged
    // calculation.
    log_capture log(log_category::app, 9);
    schedule_dialog_state(ext);
    tick();
    EXPECT_EQ(told(), 1);
    EXPECT_EQ(dialog_states()[ext].version, 1);
    EXPECT_NE(log.text().find("Dialog state for user 41 has not changed"), std::string::npos) << log.text();
    EXPECT_NE(log.text().find("No pickup state change for user 43"), std::string::npos) << log.text();
}

TEST(stored_dialogs, an_ended_dialog_is_told_once_more_as_terminated) {
    auto call = [](const char* id, dialog_phase state) {
        dialog_state d;
        d.id = str(id);
        d.cid = str(id);
        d.state = state;
        return d;
    };
    dialog_list stored;
    stored.append(call("1", dialog_phase::confirmed));
    stored.append(call("2", dialog_phase::early));
    dialog_list fresh;
    fresh.append(call("2", dialog_phase::confirmed));
    // Dialog 2 is still in the fresh list and comes first with its new state; dialog 1 is gone
    // from it and is appended as terminated. Storing the same fresh list again drops dialog 1,
    // leaving one entry.
    store_dialog_list(stored, fresh);
    ASSERT_EQ(stored.dialogs.size(), 2u);
    EXPECT_EQ(stored.dialogs[0].id, "2");
    EXPECT_EQ(stored.dialogs[1].id, "1");
    EXPECT_EQ(stored.dialogs[1].state, dialog_phase::terminated);
    store_dialog_list(stored, fresh);
    EXPECT_EQ(stored.dialogs.size(), 1u);

    dialog_list other_user = fresh;
    other_user.dialogs[0].user = 99;
    EXPECT_TRUE(dialog_lists_equal(fresh, other_user));  // the owner alone is no change
}

// The version shows whether a change was recorded: it stays at 1 after the repeated "on" and
// reaches 2 with the "off". A key that is on is held as a single dialog with id "1", one that is
// off as an empty list.
TEST_F(dialog_recalc, a_key_set_twice_changes_once) {
    int32_t ext = extension("41");
    set_user_key_state(ext, str("*78"), true);
    set_user_key_state(ext, str("*78"), true);
    EXPECT_EQ(key_states()[ext][str("*78")].dialogs.version, 1);
    ASSERT_EQ(key_states()[ext][str("*78")].dialogs.dialogs.size(), 1u);
    EXPECT_EQ(key_states()[ext][str("*78")].dialogs.dialogs[0].id, "1");
    set_user_key_state(ext, str("*78"), false);
    EXPECT_EQ(key_states()[ext][str("*78")].dialogs.version, 2);
    EXPECT_TRUE(key_states()[ext][str("*78")].dialogs.dialogs.empty());
}

}  // namespace
