// The resource usage counters on the hand clock: the four kinds of feed,
// the 24-hour window, the 5-second tick on its grid, the restore, the
// lookups by name and the call statistics of the keep-alive tick.
#include "system/resource_usage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../hand_clock.h"
#include "core/json.h"
#include "db/schema.h"

namespace {
constexpr int64_t usage_slot_s = usage_slot_seconds;

uint64_t usage_now() { return clock_ns(); }

std::vector<int32_t> usage_series(resource_usage& c) {
    int32_t out[usage_slot_count];
    c.series(usage_now(), out);
    return std::vector<int32_t>(out, out + usage_slot_count);
}

// The last n values of the usage_series, oldest first.
std::vector<int32_t> usage_tail(resource_usage& c, int n) {
    std::vector<int32_t> all = usage_series(c);
    return std::vector<int32_t>(all.end() - n, all.end());
}

class resource_usage_test : public testing::Test {
protected:
    void SetUp() override {
        use_hand_clock();
        http_thread_queue.disarm_all();  // the queue holds this case's ticks only
        reset_resource_usage_for_test();
        // The epoch: the start of a slot.
        resource_usage::slot_of(usage_now());
    }
};
}  // namespace

TEST_F(resource_usage_test, a_level_keeps_the_highest_report_of_its_slot) {
    resource_usage c;
    set_max(c.gauge(), 7, usage_now());
    set_max(c, 5, usage_now());
    EXPECT_EQ(usage_tail(c, 1), (std::vector<int32_t>{7}));
    advance_clock_s(usage_slot_s);
    set_max(c, 5, usage_now());
    EXPECT_EQ(usage_tail(c, 2), (std::vector<int32_t>{7, 5}));
}

TEST_F(resource_usage_test, a_sum_adds_within_its_slot) {
    resource_usage c;
    for (int i = 0; i < 3; ++i) add_max(c, 1, usage_now());
    EXPECT_EQ(usage_tail(c, 1), (std::vector<int32_t>{3}));
    advance_clock_s(usage_slot_s);
    add_max(c, 1, usage_now());
    EXPECT_EQ(usage_tail(c, 2), (std::vector<int32_t>{3, 1}));
    // A sum saturates instead of wrapping.
    add_max(c, 2147483647, usage_now());
    EXPECT_EQ(usage_tail(c, 1), (std::vector<int32_t>{2147483647}));
}

TEST_F(resource_usage_test, a_gauge_repeats_its_level_and_other_kinds_read_zero) {
    resource_usage gauge, sum;
    set_max(gauge.gauge(), 12, usage_now());
    add_max(sum, 4, usage_now());
    advance_clock_s(30 * 60);  // five slots later
    EXPECT_EQ(usage_tail(gauge, 6), (std::vector<int32_t>{12, 12, 12, 12, 12, 12}));
    EXPECT_EQ(usage_tail(sum, 6), (std::vector<int32_t>{4, 0, 0, 0, 0, 0}));
    // Older than the first report: nothing was dropped yet, so 0.
    EXPECT_EQ(usage_series(gauge).front(), 0);
}

TEST_F(resource_usage_test, a_counter_untouched_for_a_day_drops_every_slot) {
    resource_usage gauge, sum;
    for (int i = 0; i < 3; ++i) {
        set_max(gauge.gauge(), 10 + i, usage_now());
        add_max(sum, 1, usage_now());
        advance_clock_s(usage_slot_s);
    }
    advance_clock_s(25 * 3600);
    // Every slot left the window; the gauge starts from the last value that
    // left it.
    std::vector<int32_t> g = usage_series(gauge);
    EXPECT_EQ(g, std::vector<int32_t>(usage_slot_count, 12));
    EXPECT_EQ(usage_series(sum), std::vector<int32_t>(usage_slot_count, 0));
}

TEST_F(resource_usage_test, a_window_of_exactly_one_day_keeps_the_oldest_slot) {
    resource_usage c;
    add_max(c, 9, usage_now());
    advance_clock_s(239 * usage_slot_s);
    EXPECT_EQ(usage_series(c).front(), 9);
    advance_clock_s(usage_slot_s);
    EXPECT_EQ(usage_series(c).front(), 0);
}

TEST_F(resource_usage_test, traffic_keeps_the_highest_tick_of_its_slot) {
    resource_usage& all = usage_counter(usage_counter_id::sip_all);
    resource_usage& udp = usage_counter(usage_counter_id::sip_udp);
    for (int i = 0; i < 10; ++i) {
        count_traffic(usage_counter_id::sip_all);
        count_traffic(usage_counter_id::sip_udp);
    }
    // The first event armed the tick 5 s ahead.
    ASSERT_TRUE(resource_usage_tick_timeout.is_armed());
    run_clock_s(http_thread_queue, 5);
    EXPECT_EQ(usage_tail(all, 1), (std::vector<int32_t>{10}));
    EXPECT_EQ(usage_tail(udp, 1), (std::vector<int32_t>{10}));
    // A quieter tick in the same slot does not lower it; a busier one
    // raises it.
    for (int i = 0; i < 3; ++i) count_traffic(usage_counter_id::sip_all);
    run_clock_s(http_thread_queue, 5);
    EXPECT_EQ(usage_tail(all, 1), (std::vector<int32_t>{10}));
    for (int i = 0; i < 25; ++i) count_traffic(usage_counter_id::sip_all);
    run_clock_s(http_thread_queue, 5);
    EXPECT_EQ(usage_tail(all, 1), (std::vector<int32_t>{25}));
    EXPECT_EQ(usage_tail(udp, 1), (std::vector<int32_t>{10}));
    // The memory levels are recorded on every tick.
    EXPECT_TRUE(usage_counter(usage_counter_id::memory_all).is_gauge());
    EXPECT_TRUE(usage_counter(usage_counter_id::memory_javascript).is_gauge());
}

TEST_F(resource_usage_test, the_tick_keeps_a_five_second_grid_after_a_late_tick) {
    count_traffic(usage_counter_id::tftp);
    uint64_t first = resource_usage_tick_timeout.due();
    EXPECT_EQ(first, usage_now() + 5000000000u);
    // The first tick starts the grid; a tick that runs 2 s late is followed
    // by one 3 s later, back on the grid.
    hand_clock_ns = first;
    EXPECT_EQ(run_due_timers(http_thread_queue), 1);
    EXPECT_EQ(resource_usage_tick_timeout.due(), first + 5000000000u);
    hand_clock_ns = first + 7000000000u;
    EXPECT_EQ(run_due_timers(http_thread_queue), 1);
    EXPECT_EQ(resource_usage_tick_timeout.due(), first + 10000000000u);
}

TEST_F(resource_usage_test, a_tick_scales_the_count_to_five_seconds_in_64_bits) {
    // (elapsed ms × pending + 2500) / 5000: 2 s with 100 events count as 40;
    // a million events in 5 s stay a million (the 32-bit product overflows
    // from about 859 000 events).
    struct tick_case {
        int64_t elapsed_ms;
        int32_t events;
        int32_t expected;
    };
    const tick_case cases[] = {{5000, 10, 10}, {2000, 100, 40}, {5000, 1000000, 1000000}, {10000, 3, 6}};
    for (const tick_case& t : cases) {
        reset_resource_usage_for_test();
        resource_usage c;
        c.add(t.events, usage_now());  // sets the time of the last tick
        advance_clock_ms(t.elapsed_ms);
        c.tick(usage_now());
        EXPECT_EQ(usage_tail(c, 1).back(), t.expected) << t.elapsed_ms << " ms, " << t.events << " events";
    }
}

TEST_F(resource_usage_test, appended_values_fill_the_next_slots_whatever_the_clock) {
    resource_usage c;
    c.add(5);
    c.add(6);
    c.add(7);
    // Three values in slots 0 to 2; the clock is still in slot 0, so the
    // usage_series (up to slot 0) shows the first one last.
    EXPECT_EQ(c.newest(), 3);
    advance_clock_s(3 * usage_slot_s);
    EXPECT_EQ(usage_tail(c, 4), (std::vector<int32_t>{5, 6, 7, 0}));
}

TEST_F(resource_usage_test, an_appended_value_from_a_day_ago_never_reads_as_the_newest) {
    resource_usage c;
    for (int i = 1; i <= usage_slot_count; ++i) c.add(i);
    advance_clock_s(usage_slot_count * usage_slot_s);
    // Slot 240 (the current one) held value 1 a whole window ago.
    EXPECT_EQ(usage_tail(c, 2), (std::vector<int32_t>{240, 0}));
}

TEST_F(resource_usage_test, restore_places_the_last_element_in_the_slot_of_the_time) {
    json_value array(str("[1,2,3.9,-4]"));
    resource_usage c;
    c.restore(usage_now(), array);
    EXPECT_EQ(usage_tail(c, 4), (std::vector<int32_t>{1, 2, 3, -4}));

    // 240 elements fill the window exactly.
    std::string text = "[";
    for (int i = 1; i <= 240; ++i) text += (i > 1 ? "," : "") + std::to_string(i);
    text += "]";
    resource_usage full;
    full.restore(usage_now(), json_value(str(text.c_str())));
    std::vector<int32_t> expected;
    for (int i = 1; i <= 240; ++i) expected.push_back(i);
    EXPECT_EQ(usage_series(full), expected);

    // 250: the ten oldest elements overwrite slots already written, the
    // older element last, so elements 1 to 10 win over 241 to 250.
    text = "[";
    for (int i = 1; i <= 250; ++i) text += (i > 1 ? "," : "") + std::to_string(i);
    text += "]";
    resource_usage over;
    over.restore(usage_now(), json_value(str(text.c_str())));
    std::vector<int32_t> s = usage_series(over);
    EXPECT_EQ(s.back(), 10);
    EXPECT_EQ(s.front(), 11);

    // Anything but an array changes nothing.
    resource_usage none;
    none.restore(usage_now(), json_value(str("{\"a\":1}")));
    none.restore(usage_now(), json_value());
    EXPECT_EQ(usage_series(none), std::vector<int32_t>(usage_slot_count, 0));
}

TEST_F(resource_usage_test, series_json_is_240_integers_without_blanks) {
    resource_usage c;
    add_max(c, 3, usage_now());
    str json = c.series_json(usage_now());
    std::string text(json.view());
    EXPECT_EQ(text.front(), '[');
    EXPECT_EQ(text.back(), ']');
    EXPECT_EQ(text.find(' '), std::string::npos);
    json_value parsed(json);
    ASSERT_EQ(parsed.items().size(), 240u);
    EXPECT_EQ(parsed.items().back().number(), 3);
}

TEST_F(resource_usage_test, lookups_by_name) {
    EXPECT_EQ(&resource_usage_by_name(str("sip_all")), &usage_counter(usage_counter_id::sip_all));
    EXPECT_EQ(&resource_usage_by_name(str("ldaps")), &usage_counter(usage_counter_id::ldaps));
    // The statistics file's short names are no counter names.
    resource_usage& spare = resource_usage_by_name(str("sipall"));
    EXPECT_NE(&spare, &usage_counter(usage_counter_id::sip_all));
    EXPECT_EQ(usage_series(spare), std::vector<int32_t>(usage_slot_count, 0));
    EXPECT_EQ(&resource_usage_by_name(str("nothing")), &spare);

    // A domain never fed: the spare counter, and no entry is made.
    EXPECT_EQ(&domain_resource_usage_by_name(7, str("calls")), &spare);
    EXPECT_TRUE(domain_usage_map(domain_usage::calls).empty());
    usage_set_domain_calls(usage_now(), 7, 2, 3);
    EXPECT_EQ(usage_tail(domain_resource_usage_by_name(7, str("legs")), 1), (std::vector<int32_t>{3}));
    EXPECT_EQ(&domain_resource_usage_by_name(7, str("legs_global")), &spare);
}

TEST_F(resource_usage_test, registrations_take_bindings_and_all_rows_in_that_order) {
    usage_set_registrations(usage_now(), 10, 4);
    EXPECT_EQ(usage_tail(usage_counter(usage_counter_id::registrations_global), 1), (std::vector<int32_t>{4}));
    EXPECT_EQ(usage_tail(usage_counter(usage_counter_id::subscriptions_global), 1), (std::vector<int32_t>{10}));
    usage_registration_added(usage_now(), 3, 40);
    usage_registration_added(usage_now(), 3, 40);
    usage_registration_removed(usage_now(), 3, 41);
    EXPECT_EQ(usage_tail(usage_counter(usage_counter_id::reg_add_global), 1), (std::vector<int32_t>{2}));
    EXPECT_EQ(usage_tail(extension_usage_map(extension_usage::reg_add)[40], 1), (std::vector<int32_t>{2}));
    EXPECT_EQ(usage_tail(extension_usage_map(extension_usage::reg_sub)[41], 1), (std::vector<int32_t>{1}));
    EXPECT_EQ(usage_tail(domain_usage_map(domain_usage::reg_sub)[3], 1), (std::vector<int32_t>{1}));
}

TEST_F(resource_usage_test, call_counts_of_extensions_trunks_and_domains) {
    init_tables();
    db_table& users = memory_table(table_id::users);
    db_table& legs = memory_table(table_id::legs);
    db_table& domains = memory_table(table_id::domains);
    db_table& cobjs = memory_table(table_id::cobjs);
    int d1 = domains.new_row(false);
    int d2 = domains.new_row(false);
    int ext = users.new_row(false);
    users.set(ext, str("type"), str("extensions"), db_write::none);
    int attendant = users.new_row(false);
    users.set(attendant, str("type"), str("attendants"), db_write::none);
    int trunk = memory_table(table_id::trunks).new_row(false);
    for (int i = 0; i < 3; ++i) {
        int leg = legs.new_row(false);
        legs.set(leg, str("ext"), str(ext, 0), db_write::none);
        legs.set(leg, str("domain"), str(d1, 0), db_write::none);
        if (i == 0) legs.set(leg, str("trunk"), str(trunk, 0), db_write::none);
    }
    int leg = legs.new_row(false);
    legs.set(leg, str("ext"), str(attendant, 0), db_write::none);
    int call = cobjs.new_row(false);
    cobjs.set(call, str("domain"), str(d1, 0), db_write::none);

    usage_count_extension_calls(ext);
    usage_count_extension_calls(attendant);  // not an extension: nothing
    usage_count_trunk_calls(trunk);
    usage_count_trunk_calls(trunk + 100);  // no such trunk: nothing
    EXPECT_EQ(usage_tail(extension_usage_map(extension_usage::calls)[ext], 1), (std::vector<int32_t>{3}));
    EXPECT_EQ(extension_usage_map(extension_usage::calls).count(attendant), 0u);
    EXPECT_EQ(usage_tail(trunk_calls_usage_map()[trunk], 1), (std::vector<int32_t>{1}));
    EXPECT_EQ(trunk_calls_usage_map().count(trunk + 100), 0u);

    usage_call_statistics(usage_now());
    EXPECT_EQ(usage_tail(usage_counter(usage_counter_id::calls_global), 1), (std::vector<int32_t>{1}));
    EXPECT_EQ(usage_tail(usage_counter(usage_counter_id::legs_global), 1), (std::vector<int32_t>{4}));
    EXPECT_EQ(usage_tail(domain_usage_map(domain_usage::legs)[d1], 1), (std::vector<int32_t>{3}));
    EXPECT_EQ(usage_tail(domain_usage_map(domain_usage::calls)[d1], 1), (std::vector<int32_t>{1}));
    EXPECT_EQ(usage_tail(domain_usage_map(domain_usage::legs)[d2], 1), (std::vector<int32_t>{0}));
}
