// Call-object callbacks: replacement, cancellation, the survive mark, firing
// by id after the call object has gone, and the hand-over to the call's
// application as a time-out.  Timers run on the hand clock.
#include "calls/call_callbacks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../hand_clock.h"
#include "../log_capture.h"
#include "calls/call_applications.h"
#include "calls/call_event_dispatch.h"
#include "core/timer.h"
#include "db/schema.h"
#include "system/location_scope.h"

namespace {

// One time-out as the application saw it, with the scope it ran in.
struct seen_timeout {
    int32_t call;
    int32_t leg;
    std::string name;
    std::string argument;
    std::string location;
    bool operator==(const seen_timeout&) const = default;
};
// Shared by the handler and the tests of this file; SetUp and fire_after_ms empty it, so entries
// read after a step belong to that step.
std::vector<seen_timeout> callback_timeouts;

// Reads the location while the handler runs, because the scope that names the time-out is in force
// during the call. The texts are copied into strings, so the entry does not depend on the
// arguments after the return.
void note_timeout(int32_t call, int32_t leg, const str& name, const str& argument) {
    callback_timeouts.push_back(
        {call, leg, std::string(name.view()), std::string(argument.view()), std::string(current_location())});
}

struct call_callbacks_fixture : testing::Test {
    void SetUp() override {
        init_tables();
        use_hand_clock();
        // The clearer is set before the first clear, so that entries left by an earlier test are
        // dropped ahead of the timers that run next.
        set_call_object_callbacks_clearer(drop_all_call_object_callbacks);
        clear_call_object_callbacks();
        // Lets timers already due run now, before the list is emptied and the handler set; what
        // they do cannot count as a result of the new test.
        run_due_timers(http_thread_queue);
        callback_timeouts.clear();
        // The whole record is copied before its time-out handler is replaced, which lets TearDown
        // put back the other handlers as well.
        saved = call_application_to_install(call_application::orbit);
        call_application_to_install(call_application::orbit).on_timeout = note_timeout;
        first = make_call("orbit");
        second = make_call("orbit");
    }
    // Entries go first, so none is left waiting when the record gets its former handlers back.
    void TearDown() override {
        clear_call_object_callbacks();
        call_application_to_install(call_application::orbit) = saved;
    }
    // Sets the type alone, since that text decides which application receives the call's
    // time-outs. The returned row number is the call id used for scheduling.
    static int32_t make_call(const char* type) {
        db_table& cobjs = memory_table(table_id::cobjs);
        int32_t id = cobjs.new_row(false);
        cobjs.set(id, str("type"), str(type), db_write::none);
        return id;
    }
    // Moves the clock and runs what fell due; the names that reached the
    // application, in order.
    static std::vector<std::string> fire_after_ms(int64_t ms) {
        // Emptying the list first limits the result to this step. A time-out "ring" on leg 5 comes
        // back as "ring@5", and one of a call callback as "ring@0". The call is not part of the
        // text, so tests with two calls look into callback_timeouts too.
        callback_timeouts.clear();
        advance_clock_ms(ms);
        run_due_timers(http_thread_queue);
        std::vector<std::string> names;
        for (const seen_timeout& t : callback_timeouts) names.push_back(t.name + "@" + std::to_string(t.leg));
        return names;
    }
    call_application_handlers saved;
    int32_t first = 0;
    int32_t second = 0;
};

using names = std::vector<std::string>;

TEST_F(call_callbacks_fixture, fires_once_at_its_delay_with_its_call_leg_and_argument) {
    schedule_leg_callback(first, 3, 1500, str("request-timeout"), str("408"), false);
    // The delay is 1500 ms: at 1499 nothing may run, and the single millisecond added below makes
    // it due.
    EXPECT_EQ(fire_after_ms(1499), names{});
    callback_timeouts.clear();
    advance_clock_ms(1);
    run_due_timers(http_thread_queue);
    ASSERT_EQ(callback_timeouts.size(), 1u);
    EXPECT_EQ(callback_timeouts[0],
              (seen_timeout{first, 3, "request-timeout", "408",
                            "Call " + std::to_string(first) + ": Call object timeout on leg 3: request-timeout 408"}));
    // An entry without the survive mark leaves the list when it fires, and 5 further seconds bring
    // no second run.
    EXPECT_EQ(call_object_callback_count(), 0);
    EXPECT_EQ(fire_after_ms(5000), names{});
}

TEST_F(call_callbacks_fixture, call_callback_with_empty_argument_names_leg_0_and_ends_in_a_blank) {
    // With a delay of 0 the entry is due at once, so the timers run without moving the clock. The
    // empty argument still follows its separating blank, which is why the expected location ends
    // in one.
    schedule_call_object_callback(first, 0, str("max_call_duration"), str(), false);
    run_due_timers(http_thread_queue);
    ASSERT_EQ(callback_timeouts.size(), 1u);
    EXPECT_EQ(callback_timeouts[0].location,
              "Call " + std::to_string(first) + ": Call object timeout on leg 0: max_call_duration ");
}

TEST_F(call_callbacks_fixture, scheduling_replaces_only_what_its_form_names) {
    struct replace_case {
        const char* what;
        // Takes the call as a parameter because the lambdas capture nothing, which is what lets
        // them convert to a plain function pointer.
        void (*second_schedule)(int32_t call);
        names fired;
    };
    const replace_case cases[] = {
        {"the same leg callback twice keeps only the second",
         [](int32_t call) { schedule_leg_callback(call, 5, 200, str("ring"), str(), false); }, names{"ring@5"}},
        {"a leg callback of another leg leaves the first",
         [](int32_t call) { schedule_leg_callback(call, 6, 200, str("ring"), str(), false); },
         names{"ring@5", "ring@6"}},
        {"a leg callback for leg 0 replaces only a call callback",
         [](int32_t call) { schedule_leg_callback(call, 0, 200, str("ring"), str(), false); },
         names{"ring@5", "ring@0"}},
        {"a call callback replaces the name on every leg",
         [](int32_t call) { schedule_call_object_callback(call, 200, str("ring"), str(), false); }, names{"ring@0"}},
        {"another name leaves the first",
         [](int32_t call) { schedule_call_object_callback(call, 200, str("wait"), str(), false); },
         names{"ring@5", "wait@0"}},
    };
    for (const replace_case& c : cases) {
        clear_call_object_callbacks();
        // Each case begins with "ring" on leg 5 due at 100 ms, and its second schedule is due at
        // 200 ms. Moving on 1000 ms passes both, so the names fired tell whether the first entry
        // was kept: "ring@5" then "ring@6" means both ran, a lone "ring@0" means the first was
        // replaced.
        schedule_leg_callback(first, 5, 100, str("ring"), str(), false);
        c.second_schedule(first);
        EXPECT_EQ(fire_after_ms(1000), c.fired) << c.what;
    }
}

TEST_F(call_callbacks_fixture, one_call_cannot_replace_or_cancel_another_calls_callbacks) {
    schedule_call_object_callback(first, 100, str("ring"), str(), false);
    schedule_call_object_callback(second, 100, str("ring"), str(), false);
    // Neither cancel matches an entry: the second call has no "other", and the id used next
    // belongs to no call of this test. Even the forced form must leave the two "ring" entries
    // alone.
    cancel_call_object_callback(second, str("other"));
    cancel_call_object_callbacks(second + 100, true);
    fire_after_ms(100);
    ASSERT_EQ(callback_timeouts.size(), 2u);
    EXPECT_EQ(callback_timeouts[0].call, first);
    EXPECT_EQ(callback_timeouts[1].call, second);
}

// A leg that moves into another call takes its entries along (its
// charging tick goes on there, a surviving entry as here); the forced
// cancel of the call it left spares them, and the other legs' entries stay
// with that call.
TEST_F(call_callbacks_fixture, a_moved_legs_callbacks_go_with_it) {
    // The last argument is the survive mark: "hold" on leg 2 carries it, "ring" on leg 3 does not.
    schedule_leg_callback(first, 2, 100, str("hold"), str("true"), true);
    schedule_leg_callback(first, 3, 100, str("ring"), str(), false);
    // The move has to come before the forced cancel; in the other order the cancel would remove
    // "hold" while it still belonged to the first call.
    move_leg_callbacks(first, 2, second);
    cancel_call_object_callbacks(first, true);
    EXPECT_TRUE(has_call_object_callback(second, str("hold")));
    EXPECT_FALSE(has_call_object_callback(first, str("ring")));
    // The entry keeps its leg number and due time, and reports the call it moved to.
    fire_after_ms(100);
    ASSERT_EQ(callback_timeouts.size(), 1u);
    EXPECT_EQ(callback_timeouts[0].call, second);
    EXPECT_EQ(callback_timeouts[0].leg, 2);
}

TEST_F(call_callbacks_fixture, cancellations_spare_a_surviving_entry_until_forced) {
    schedule_leg_callback(first, 2, 100, str("hold"), str("true"), true);
    schedule_leg_callback(first, 2, 100, str("ring"), str(), false);
    // Three unforced ways to cancel follow: by leg and name, by name, and for the whole call. The
    // marked "hold" outlasts all three, while the last one removes "ring".
    cancel_leg_callback(first, 2, str("hold"));
    cancel_call_object_callback(first, str("hold"));
    cancel_call_object_callbacks(first, false);
    EXPECT_TRUE(has_call_object_callback(first, str("hold")));
    EXPECT_FALSE(has_call_object_callback(first, str("ring")));
    // Its own firing keeps it too, unarmed.
    EXPECT_EQ(fire_after_ms(100), names{"hold@2"});
    // The fired entry still counts as one but has no timer any more, so 10 more seconds bring
    // nothing. The forced cancel is what finally removes it.
    EXPECT_EQ(call_object_callback_count(), 1);
    EXPECT_EQ(fire_after_ms(10000), names{});
    cancel_call_object_callbacks(first, true);
    EXPECT_EQ(call_object_callback_count(), 0);
}

// A call charged from its arrival schedules its charging tick again at
// the answer: one tick runs, not two, and a fired tick that schedules the
// next leaves one entry.
TEST_F(call_callbacks_fixture, a_new_schedule_replaces_a_surviving_entry_of_the_same_leg_and_name) {
    // On leg 2 the tick due at 100 ms gives way to one due at 50 ms, although the first is marked
    // to survive; leg 3 has its own entry. That makes two entries, not three.
    schedule_leg_callback(first, 2, 100, str("hold"), str("false"), true);
    schedule_leg_callback(first, 2, 50, str("hold"), str("true"), true);
    schedule_leg_callback(first, 3, 100, str("hold"), str("true"), true);
    EXPECT_EQ(call_object_callback_count(), 2);
    EXPECT_EQ(fire_after_ms(50), names{"hold@2"});
    // Scheduled at 50 ms with a delay of 100, so the new tick is due at 150. The next two steps of
    // 50 ms therefore bring leg 3 at 100 and leg 2 at 150.
    schedule_leg_callback(first, 2, 100, str("hold"), str("true"), true);
    EXPECT_EQ(call_object_callback_count(), 2) << "the fired entry was replaced";
    EXPECT_EQ(fire_after_ms(50), names{"hold@3"});
    EXPECT_EQ(fire_after_ms(50), names{"hold@2"});
}

TEST_F(call_callbacks_fixture, a_cancelled_entry_never_fires) {
    schedule_leg_callback(first, 1, 100, str("ring"), str(), false);
    schedule_call_object_callback(first, 100, str("wait"), str(), false);
    schedule_call_object_callback(second, 100, str("wait"), str(), false);
    cancel_leg_callback(first, 1, str("ring"));
    // The unforced form is enough here, as the second call's entry has no survive mark. Both calls
    // used the name "wait", so the check of the call id below tells which one fired.
    cancel_call_object_callbacks(second, false);
    EXPECT_EQ(fire_after_ms(1000), names{"wait@0"});
    EXPECT_EQ(callback_timeouts[0].call, first);
}

TEST_F(call_callbacks_fixture, equal_due_times_fire_in_scheduling_order) {
    // The names are scheduled as c, a, b so that an order by name would give a different result.
    schedule_call_object_callback(first, 100, str("c"), str(), false);
    schedule_call_object_callback(first, 100, str("a"), str(), false);
    schedule_call_object_callback(first, 100, str("b"), str(), false);
    EXPECT_EQ(fire_after_ms(100), (names{"c@0", "a@0", "b@0"}));
}

TEST_F(call_callbacks_fixture, entry_of_a_gone_call_object_logs_its_id_and_runs_nothing) {
    log_capture log(log_category::general, 2);
    schedule_call_object_callback(first, 100, str("ring"), str(), false);
    // Deleting the row leaves the entry and its timer in place. The missing call is noticed when
    // the entry fires: no handler runs, a line is logged and the entry is dropped.
    memory_table(table_id::cobjs).delete_row(first);
    EXPECT_EQ(fire_after_ms(100), names{});
    std::string text = log.text();
    size_t at = text.find("Call object callback ");
    ASSERT_NE(at, std::string::npos) << text;
    // The searched text is 21 characters long, so the number starts right behind it; stoi stops at
    // the blank after the digits.
    int32_t id = std::stoi(text.substr(at + 21));
    EXPECT_NE(text.find("Call object callback " + std::to_string(id) + " could not be executed"), std::string::npos);
    EXPECT_EQ(call_object_callback_count(), 0);

    // The id counter is never reset: after a clearing the next entry gets
    // the next id.
    int32_t third = make_call("orbit");
    // If the first entry had id 5, "x" gets 6 and "y" gets 7, although "x" is cleared before it
    // can fire. Hence the log is expected to name id + 2.
    schedule_call_object_callback(third, 100, str("x"), str(), false);
    clear_call_object_callbacks();
    EXPECT_EQ(fire_after_ms(100), names{});
    schedule_call_object_callback(third, 100, str("y"), str(), false);
    memory_table(table_id::cobjs).delete_row(third);
    // Drops the earlier message, so that the search below can match only what the firing of "y"
    // logs.
    clear_log();
    fire_after_ms(100);
    EXPECT_NE(log.text().find("Call object callback " + std::to_string(id + 2) + " could not be executed"),
              std::string::npos)
        << log.text();
}

TEST_F(call_callbacks_fixture, time_outs_reach_only_types_with_a_handler_and_never_the_charging_tick) {
    int32_t starcode = make_call("starcode");
    int32_t unknown = make_call("something");
    // The type "orbit" has a time-out handler here, yet "tocrg" must not reach it. Of the four
    // entries due together, the plain "ring" of the first call is the one delivered.
    schedule_leg_callback(first, 4, 100, str("tocrg"), str("true"), true);
    schedule_call_object_callback(starcode, 100, str("ring"), str(), false);
    schedule_call_object_callback(unknown, 100, str("ring"), str(), false);
    schedule_call_object_callback(first, 100, str("ring"), str(), false);
    EXPECT_EQ(fire_after_ms(100), names{"ring@0"});
    EXPECT_EQ(callback_timeouts[0].call, first);
}

TEST_F(call_callbacks_fixture, has_callback_sees_every_leg_and_counts_follow_the_list) {
    EXPECT_FALSE(has_call_object_callback(first, str("ring")));
    schedule_leg_callback(first, 9, 100, str("ring"), str(), false);
    // The second call's entry of the same name raises the count to 2 but has no part in the
    // answers for the first call.
    schedule_leg_callback(second, 9, 100, str("ring"), str(), false);
    EXPECT_TRUE(has_call_object_callback(first, str("ring")));
    EXPECT_FALSE(has_call_object_callback(first, str("wait")));
    EXPECT_EQ(call_object_callback_count(), 2);
    clear_call_object_callbacks();
    EXPECT_EQ(call_object_callback_count(), 0);
    EXPECT_EQ(fire_after_ms(1000), names{});
}

// Needs no fixture or hand clock: the current time is passed in as an argument, and one leg row is
// reused for all cases.
TEST(leg_stamp_elapsed_cases, empty_stamp_or_interval_reached) {
    init_tables();
    db_table& legs = memory_table(table_id::legs);
    int32_t leg = legs.new_row(false);
    struct stamp_case {
        const char* stamp;
        uint64_t now;
        bool elapsed;
    };
    // Stamps are seconds with three decimals, the time is in milliseconds and the interval is
    // 2000. A stamp of 1700000000.500 means 1700000000500, reached at 1700000002500: 2499 is one
    // short, 5000 is past it. An empty stamp counts as elapsed even at time 0.
    const stamp_case cases[] = {
        {"", 0, true},
        {"1700000000.000", 1700000002000, true},   // exactly the interval
        {"1700000000.000", 1700000001999, false},  // one millisecond short
        {"1700000000.500", 1700000002499, false},
        {"1700000000.500", 1700000005000, true},
    };
    for (const stamp_case& c : cases) {
        legs.set(leg, str("stamp"), str(c.stamp), db_write::none);
        EXPECT_EQ(leg_stamp_elapsed(leg, 2000, c.now), c.elapsed) << c.stamp << " at " << c.now;
    }
}

}  // namespace
