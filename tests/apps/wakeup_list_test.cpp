// The wake-up and call-back list on the hand clock: the due order and the
// ten calls of a pass, the due time of a time of day, the removals, the
// "wakeup" setting that plans an element and is cleared by its call, and
// the start-up loading.
#include "apps/system_calls/wakeup_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../hand_clock.h"
#include "../log_capture.h"
#include "accounts/account_setting_store.h"
#include "accounts/account_settings.h"
#include "apps/system_calls/caller_cobj.h"
#include "attendant_fixture.h"
#include "calls/call_callbacks.h"
#include "core/time_zone.h"

namespace {

// 2026-03-02 07:05:40 UTC.
constexpr uint64_t morning_ms = 1772435140000;

size_t count_of(const std::string& text, const std::string& needle) {
    size_t n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
}

struct wakeup_fixture : attendant {
    void SetUp() override {
        attendant::SetUp();
        set_call_object_callbacks_clearer(drop_all_call_object_callbacks);
        clear_call_object_callbacks();
        install_caller_events();
        install_wakeup_list();
        hand_wall_ms = morning_ms;
        while (!wakeup_list().empty())
            remove_wakeup_elements(wakeup_list().begin()->second.account, wakeup_list().begin()->second.kind, 0);
    }
    void TearDown() override {
        clear_call_object_callbacks();
        hand_wall_ms = 0;
    }
    std::vector<std::string> numbers() const {
        std::vector<std::string> out;
        for (const auto& [due, e] : wakeup_list()) out.push_back(std::string(e.number.view()));
        return out;
    }
};

// Twelve elements fall due between two ticks, some at equal times: the
// next pass calls ten in due order (equal times in the order added), the
// pass after it the last two.
TEST_F(wakeup_fixture, a_pass_places_ten_calls_in_due_order) {
    struct {
        int64_t in_ms;
        const char* number;
    } const added[] = {{9000, "12"}, {3000, "5"}, {1000, "1"}, {3000, "6"}, {2000, "3"}, {9000, "13"},
                       {2000, "4"},  {1000, "2"}, {5000, "9"}, {4000, "7"}, {4000, "8"}, {6000, "11"}};
    for (const auto& a : added)
        add_wakeup_element(morning_ms + static_cast<uint64_t>(a.in_ms), callee, str("conf_join"), str(a.number), str());
    EXPECT_EQ(wakeup_list().size(), 12u);
    advance_clock_s(15);
    log_capture logs(log_category::app, 9);
    process_wakeup_elements();
    EXPECT_EQ(numbers(), (std::vector<std::string>{"12", "13"}));
    EXPECT_EQ(count_of(logs.text(), "Conference:  (41@pbx.example) calling"), 10u);
    size_t last = 0;
    for (const char* n : {"1", "2", "3", "4", "5", "6", "7", "8", "9", "11"}) {
        size_t at = logs.text().find(std::string("calling ") + n);
        ASSERT_NE(at, std::string::npos) << n;
        EXPECT_GE(at, last) << n;
        last = at;
    }
    process_wakeup_elements();
    EXPECT_TRUE(wakeup_list().empty());
}

// The due time of a time of day at 07:05:40: the current minute is due at
// once, a minute ago is due tomorrow with the same seconds, fields that are
// no numbers count 0.
TEST_F(wakeup_fixture, next_wakeup_time_cases) {
    struct {
        const char* text;
        int64_t delta_ms;
    } const cases[] = {
        {"7:05", 0},
        {"7:04", 1439 * 60000},
        {"7:06", 60000},
        {"8", 55 * 60000},      // 8:00 (no minutes)
        {"abc", 1015 * 60000},  // 0:00
        {"23:59", (23 * 60 + 59 - (7 * 60 + 5)) * 60000},
    };
    for (const auto& c : cases)
        EXPECT_EQ(static_cast<int64_t>(next_wakeup_time(str(c.text), str("GMT")) - morning_ms), c.delta_ms) << c.text;
}

// With id 0 only the account's earliest element of the kind goes; with a
// schedule id every element of that moderator and schedule, and nothing
// else before or after them.
TEST_F(wakeup_fixture, removals) {
    uint64_t later = morning_ms + 3600000;
    add_wakeup_element(later + 1, callee, str("conf_join"), str("a"), str("7"));
    add_wakeup_element(later + 2, callee, str("conf_join"), str("b"), str("8"));
    add_wakeup_element(later + 3, callee, str("conf_join"), str("c"), str("7"));
    add_wakeup_element(later + 4, caller, str("conf_join"), str("d"), str("7"));
    add_wakeup_element(later + 5, callee, str("callback"), str("e"), str("7"));
    add_wakeup_element(later + 6, callee, str("conf_join"), str("f"), str("7"));
    remove_wakeup_elements(callee, str("conf_join"), 7);
    EXPECT_EQ(numbers(), (std::vector<std::string>{"b", "d", "e"}));
    add_wakeup_element(later + 7, callee, str("callback"), str("g"), str());
    remove_wakeup_elements(callee, str("callback"), 0);
    EXPECT_EQ(numbers(), (std::vector<std::string>{"b", "d", "g"}));
}

// Storing 7:05 at 07:05:40 calls the phone while the setting is stored and
// empties the setting; 7:04 waits until 07:04:40 tomorrow and stays set.
TEST_F(wakeup_fixture, storing_the_setting_plans_the_call) {
    register_phone(caller);
    log_capture logs(log_category::app, 9);
    set_account_settings(caller, str("wakeup"), str("7:05"));
    EXPECT_EQ(count_of(logs.text(), "Wakeup call for 40@pbx.example"), 1u);
    EXPECT_EQ(att_text(get_account_setting(caller, str("wakeup"))), "");
    EXPECT_TRUE(wakeup_list().empty());
    int32_t placed = 0;
    for (int32_t c : memory_table(table_id::cobjs).select(str("is"), str("wakeup"))) placed = c;
    ASSERT_NE(placed, 0);
    EXPECT_FALSE(memory_table(table_id::legs).select(str("ref"), str(placed, 0)).empty());

    set_account_settings(caller, str("wakeup"), str("704"));
    EXPECT_EQ(att_text(get_account_setting(caller, str("wakeup"))), "7:04");
    ASSERT_EQ(wakeup_list().size(), 1u);
    EXPECT_EQ(wakeup_list().begin()->first, morning_ms + 1439 * 60000);
    set_account_settings(caller, str("wakeup"), str());
    EXPECT_TRUE(wakeup_list().empty());
}

// At start an extension whose time is the current minute is called at once
// and loses its time; another gets its element; conference call-outs that
// the database load restored stay.
TEST_F(wakeup_fixture, start_up_loading) {
    register_phone(caller);
    set_extension(caller, "wakeup", "7:05");
    set_extension(callee, "wakeup", "7:30");
    add_wakeup_element(morning_ms + 60000, callee, str("conf_join"), str("5550100"), str("3"));
    log_capture logs(log_category::app, 9);
    load_wakeup_times();
    EXPECT_EQ(count_of(logs.text(), "Wakeup call for 40@pbx.example"), 1u);
    EXPECT_EQ(att_text(get_account_setting(caller, str("wakeup"))), "");
    ASSERT_EQ(wakeup_list().size(), 2u);
    EXPECT_EQ(att_text(wakeup_list().begin()->second.kind), "conf_join");
    EXPECT_EQ(wakeup_list().rbegin()->first, morning_ms + 25 * 60000);
    load_wakeup_times();
    EXPECT_EQ(wakeup_list().size(), 2u);
}

}  // namespace
