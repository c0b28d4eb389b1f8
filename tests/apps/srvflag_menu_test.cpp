// The service-flag dial-in menu on the hand clock: the switch without a
// key, the PIN with its wrong attempts and their cap, the clock-mode menu
// (start and end of day, holiday on and off) and the time-out; and the
// typed times the menu shares with the wake-up star code.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../channel/poster_capture.h"
#include "../hand_clock.h"
#include "../log_capture.h"
#include "accounts/account_change_services.h"
#include "accounts/account_lookup.h"
#include "accounts/domain_creation.h"
#include "accounts/installs.h"
#include "accounts/user_creation.h"
#include "apps/service_flags/srvflag_cobj.h"
#include "apps/typed_time.h"
#include "call_object_world.h"
#include "calls/call_callbacks.h"
#include "core/timer.h"
#include "db/schema.h"
#include "system/registry.h"

namespace {

constexpr uint64_t monday_ten_ms = 1797242400000;  // Monday 2026-12-14 10:00:00 UTC

std::string sm_text(const str& s) { return std::string(s.view()); }

struct srvflag_menu : testing::Test {
    int32_t domain = 0;
    int32_t flag = 0;  // 70
    int32_t row = 0;
    int32_t desk = 0;  // extension 41
    int32_t call = 0;
    int32_t primary = 0;

    void SetUp() override {
        open_call_world();
        install_srvflag_events();
        account_change_services_to_install() = account_change_services();
        hand_wall_ms = monday_ten_ms;
        domain = make_test_domain();
        flag = make_test_account(domain, "70", "srvflags", table_id::srvflags);
        row = memory_table(table_id::users).get(flag, str("id")).to_int();
        desk = make_test_account(domain, "41", "extensions", table_id::extensions);
        new_call();
    }
    void TearDown() override {
        clear_call_object_callbacks();
        close_call_world();
    }
    void new_call() {
        call = make_test_call(domain, "srvflag", flag, primary);
        memory_table(table_id::legs).set(primary, str("ext"), str(desk, 0), db_write::none);
    }
    void set(const char* column, const char* value) {
        memory_table(table_id::srvflags).set(row, str(column), str(value), db_write::none);
    }
    std::string get(const char* column) { return sm_text(memory_table(table_id::srvflags).get(row, str(column))); }
    std::string cobj(const char* column) { return sm_text(memory_table(table_id::cobjs).get(call, str(column))); }
    void start() { srvflag_cobj(call, 0).start(); }
    void keys(const char* typed) {
        for (const char* k = typed; *k; ++k) srvflag_cobj(call, primary).on_dtmf(str(k, 1));
    }
    void eof() { srvflag_cobj(call, 0).on_eof(); }
    // The status of the last dialog state sent to the caller's port.
    static std::string last_status() {
        std::string status = "<none>";
        for (const posted_command& c : poster_capture::drain())
            if (c.command == 65 && c.at(19) == "7") status = c.at(136);
        return status;
    }
};

// A caller in "allow_ext" flips a manual flag without a key and hears the
// sound of the flag's "sound" column; the end of the sound ends the call.
TEST_F(srvflag_menu, switch_without_a_key_plays_the_sound_and_hangs_up) {
    set("allow_ext", "4?");
    const struct {
        const char* before;
        const char* sound;
        const char* after;
        const char* state;
        const char* prompt;
    } cases[] = {
        {"false", "night", "true", "on", "$a/bi_night_on.wav"},    {"", "service", "true", "on", "$a/bi_active.wav"},
        {"true", "service", "false", "off", "$a/bi_inactive.wav"}, {"true", "", "false", "off", "$m/bi_gong2.wav"},
        {"false", "x", "true", "on", "$m/bi_gong1.wav"},
    };
    for (const auto& c : cases) {
        new_call();
        set("state", c.before);
        set("sound", c.sound);
        start();
        EXPECT_EQ(get("state"), c.after) << c.before << " " << c.sound;
        EXPECT_EQ(cobj("is"), c.state);
        EXPECT_EQ(cobj("if"), c.prompt);
        EXPECT_EQ(last_status(), "200") << "the prompt answers the call";
        eof();
        EXPECT_EQ(last_status(), "486");
    }
}

// PIN 1234: a wrong PIN is announced, a key during "wrong" begins the next
// attempt, the right PIN switches.
TEST_F(srvflag_menu, pin_entry) {
    set("allow_ext", "");
    set("pin", "1234");
    set("state", "false");
    start();
    EXPECT_EQ(cobj("is"), "pin");
    EXPECT_EQ(cobj("if"), "$a/ex_enter_access_code.wav space50 $a/ex_enter_access_code.wav space50");
    keys("1235");
    EXPECT_EQ(cobj("is"), "wrong");
    EXPECT_EQ(cobj("if"), "$a/ex_wrong_pin_try_again.wav space20");
    EXPECT_EQ(cobj("i1"), "");
    keys("1");
    EXPECT_EQ(cobj("is"), "pin");
    EXPECT_EQ(cobj("i1"), "1");
    keys("234");
    EXPECT_EQ(get("state"), "true");
    EXPECT_EQ(cobj("is"), "on");
    EXPECT_EQ(cobj("i1"), "");
}

// The end of the wrong-PIN prompt asks again; the third wrong PIN of a
// call ends it with 486, logged with the flag's name.
TEST_F(srvflag_menu, third_wrong_pin_ends_the_call) {
    set("pin", "1234");
    start();
    keys("1235");
    eof();
    EXPECT_EQ(cobj("is"), "pin");
    keys("0000");
    EXPECT_EQ(cobj("is"), "wrong");
    poster_capture::drain();
    log_capture log(log_category::app, 3);
    keys("9999");
    EXPECT_EQ(last_status(), "486");
    EXPECT_NE(log.text().find("Service flag 70: Call " + std::to_string(call) + " ended after 3 wrong PINs"),
              std::string::npos)
        << log.text();
    EXPECT_EQ(get("state"), "");
}

// A caller who may not switch, at a flag without a PIN, is refused.
TEST_F(srvflag_menu, no_pin_no_permission) {
    start();
    EXPECT_EQ(cobj("is"), "invalid");
    EXPECT_EQ(cobj("if"), "$a/ex_permission.wav");
    eof();
    EXPECT_EQ(last_status(), "486");
}

// The clock-mode menu edits today from the weekday's schedule.
TEST_F(srvflag_menu, clock_menu_edits_today) {
    set("allow_ext", "**");
    set("mode", "clock");
    const struct {
        const char* mon;
        const char* typed;
        const char* today;
        const char* logged;
        const char* state;
    } cases[] = {
        {"8:00-17:00", "2830", "2026 12 14 8:30-17:00", "Start of day has been set to 8:30", "sod2"},
        {"8:00-12:00 13:00-18:00", "11700", "2026 12 14 8:00-12:00 13:00-17:00", "End of day has been set to 17:00",
         "eod2"},
        {"8:00-12:00 13:00-17:00", "11800", "2026 12 14 8:00-12:00 13:00-18:00", "End of day has been set to 18:00",
         "eod2"},
        {"", "2123#", "2026 12 14 1:23-24:00", "Start of day has been set to 1:23", "sod2"},
        {"", "1930", "2026 12 14 00:00-9:30", "End of day has been set to 9:30", "eod2"},
        {"17:00", "2800", "2026 12 14 8:00-", "Start of day has been set to 8:00", "sod2"},
        {"8:00-17:00", "112*1600", "2026 12 14 8:00-16:00", "End of day has been set to 16:00", "eod2"},
    };
    for (const auto& c : cases) {
        new_call();
        set("mon", c.mon);
        set("today", "");
        start();
        EXPECT_EQ(cobj("is"), "menu");
        log_capture log(log_category::app, 3);
        keys(c.typed);
        EXPECT_EQ(get("today"), c.today) << c.mon << " " << c.typed;
        EXPECT_NE(log.text().find(c.logged), std::string::npos) << c.typed << ": " << log.text();
        EXPECT_EQ(cobj("is"), c.state);
    }
    // The confirmation speaks the time.
    EXPECT_EQ(cobj("if").rfind("$a/ex_eod_set_to.wav ", 0), 0u) << cobj("if");
    EXPECT_EQ(cobj("if").substr(cobj("if").size() - 8), " space50");
    EXPECT_GT(cobj("if").size(), std::string("$a/ex_eod_set_to.wav  space50").size());
}

// Three digits that could go on wait for a fourth; "#" ends them.
TEST_F(srvflag_menu, time_entry_waits_for_a_complete_time) {
    set("allow_ext", "**");
    set("mode", "clock");
    set("mon", "8:00-17:00");
    start();
    keys("2123");
    EXPECT_EQ(cobj("is"), "sod1");
    EXPECT_EQ(cobj("i1"), "123");
    EXPECT_EQ(get("today"), "");
    eof();
    EXPECT_EQ(cobj("if"), "$a/ex_enter_time.wav space50") << "the prompt repeats";
    keys("#");
    EXPECT_EQ(cobj("is"), "sod2");
    EXPECT_EQ(cobj("i1"), "1:23");
    EXPECT_EQ(get("today"), "2026 12 14 1:23-17:00");
    eof();
    EXPECT_EQ(last_status(), "486");
}

// An entry that can never complete keeps at most five digits until "*".
TEST_F(srvflag_menu, endless_digits_are_not_kept) {
    set("allow_ext", "**");
    set("mode", "clock");
    start();
    keys("2");
    for (int i = 0; i < 100; ++i) keys("9");
    EXPECT_EQ(cobj("i1"), "99999");
    EXPECT_EQ(cobj("is"), "sod1");
    EXPECT_EQ(get("today"), "");
    keys("*930");
    EXPECT_EQ(cobj("is"), "sod2");
    EXPECT_EQ(get("today"), "2026 12 14 9:30-24:00");
}

// Holiday on and off: the menu's last choice follows today.
TEST_F(srvflag_menu, holiday_keys) {
    set("allow_ext", "**");
    set("mode", "clock");
    start();
    EXPECT_NE(cobj("if").find("$a/ex_holiday_turn_on.wav $a/bi_press_4.wav space20"), std::string::npos);
    log_capture log(log_category::app, 3);
    keys("4");
    EXPECT_EQ(get("today"), "2026 12 14 true");
    EXPECT_EQ(cobj("is"), "holiday_on");
    EXPECT_EQ(cobj("if"), "$a/ex_holiday_is_on.wav space50");
    EXPECT_NE(log.text().find("Holiday has been turned on"), std::string::npos);
    keys("9");
    EXPECT_EQ(cobj("is"), "menu");
    EXPECT_NE(cobj("if").find("$a/ex_holiday_turn_off.wav $a/bi_press_3.wav space20"), std::string::npos);
    keys("3");
    EXPECT_EQ(get("today"), "2026 12 14 false");
    EXPECT_NE(log.text().find("Holiday has been turned off"), std::string::npos);
    keys("5");  // any key returns to the menu
    keys("7");  // no menu choice: nothing
    EXPECT_EQ(cobj("is"), "menu");
}

// Sixty seconds without a key end the call; a key re-arms the time limit.
TEST_F(srvflag_menu, sixty_seconds_without_a_key) {
    set("allow_ext", "**");
    set("mode", "clock");
    start();
    poster_capture::drain();
    advance_clock_s(50);
    run_due_timers(http_thread_queue);
    keys("9");
    advance_clock_s(50);
    run_due_timers(http_thread_queue);
    EXPECT_EQ(last_status(), "<none>");
    advance_clock_s(11);
    run_due_timers(http_thread_queue);
    EXPECT_EQ(last_status(), "486");
}

TEST(typed_time, completeness_and_form) {
    const struct {
        const char* typed;
        bool terminated;
        bool complete;
    } cases[] = {
        {"930", false, true},   {"123", false, false},  {"123", true, true},   {"0715", false, true},
        {"2359", false, true},  {"2400", false, false}, {"960", false, false}, {"12", true, false},
        {"12345", true, false}, {"", true, false},      {"300", false, true},  {"2a30", false, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(wakeup_time_complete(str(c.typed), c.terminated), c.complete) << c.typed << " " << c.terminated;
    EXPECT_EQ(format_typed_time(str("930")), "9:30");
    EXPECT_EQ(format_typed_time(str("0715")), "07:15");
    EXPECT_EQ(format_typed_time(str()), "");
}

}  // namespace
