// The automatic shutdown and reboot through a recording host seam, the
// daily duties, the near-midnight window and every case of the schedule
// patterns.
#include "system/automatic_reboot.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "../log_capture.h"
#include "core/file.h"
#include "db/schema.h"
#include "system/host_control.h"
#include "system/registry.h"

namespace {
// Drives the reboot check, the midnight duties, the near-midnight window and the schedule patterns
// with chosen settings and times. Host actions are replaced by lambdas that append to seam_calls,
// so a test compares the order of waits, reboots and exits as a list of words. The fixture sets up
// the tables and installs this recorder before each test that works through settings. The time
// tests need no fixture, since they pass GMT milliseconds straight in.
std::vector<std::string> seam_calls;

// Also called inside loops, to drop the calls of the previous case before the next one.
void record_seam() {
    seam_calls.clear();
    host_actions a;
    a.reboot = [] {
        seam_calls.push_back("reboot");
        return true;
    };
    a.wait_seconds = [](int32_t s) { seam_calls.push_back("wait " + std::to_string(s)); };
    // Comes back, unlike a real exit, so a step taken after it would show up in the list.
    a.exit_process = [](int status) { seam_calls.push_back("exit " + std::to_string(status)); };
    host_actions_to_install() = a;
}

// Wall-clock ms of a GMT date and time.
uint64_t gmt_ms(int year, int month, int day, int hour, int minute, int second = 0) {
    tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    // timegm reads the fields as UTC, so the result does not depend on the host's time zone and
    // agrees with the "GMT" given to the tested functions.
    return static_cast<uint64_t>(timegm(&t)) * 1000;
}

std::string reboot_text(const str& s) { return std::string(s.view()); }

std::string reboot_event() {
    str v;
    ctrl_read_registry(setting_reboot_event, v);
    return reboot_text(v);
}

class check_reboot_test : public testing::Test {
protected:
    void SetUp() override {
        init_tables();
        record_seam();
        reboot_services r;
        // Records its own name and then goes on to the host seam, so one reboot leaves two words:
        // "reboot_system" and "reboot".
        r.reboot_system = [] {
            seam_calls.push_back("reboot_system");
            host_reboot();
        };
        reboot_services_to_install() = r;
    }
};
}  // namespace

TEST_F(check_reboot_test, next_with_exit_and_no_calls_stops_with_reason_exit) {
    log_capture log(log_category::general, 0);
    ctrl_write_setting(setting_reboot_event, str("next"));
    ctrl_write_setting(setting_reboot_action, str("exit"));
    check_reboot();
    // No "reboot_system" in the list: "exit" ends the process and leaves the host running.
    EXPECT_EQ(seam_calls, (std::vector<std::string>{"wait 10", "wait 1", "exit 0"}));
    EXPECT_EQ(reboot_text(read_file(str("reboot.txt"), true)), "{\"reason\":\"exit\"}");
    // The request is used up; left at "next" it would start the shutdown again at the next check.
    EXPECT_EQ(reboot_event(), "");
    EXPECT_NE(log.text().find("Automatic shutdown\n"), std::string::npos);
}

TEST_F(check_reboot_test, next_waits_for_the_last_call_leg) {
    ctrl_write_setting(setting_reboot_event, str("next"));
    ctrl_write_setting(setting_reboot_action, str(""));
    // A bare row is enough to count as a call leg; none of its columns are set.
    int leg = memory_table(table_id::legs).new_row(false);
    check_reboot();
    EXPECT_TRUE(seam_calls.empty());
    // The request survives the refused check, which is how the later one can still carry it out.
    EXPECT_EQ(reboot_event(), "next");
    memory_table(table_id::legs).delete_row(leg);
    check_reboot();
    // Any action but exactly "exit" reboots the host.
    EXPECT_EQ(seam_calls, (std::vector<std::string>{"wait 10", "reboot_system", "reboot", "wait 60"}));
    EXPECT_EQ(reboot_event(), "");
    // Never retried: the setting is empty now.
    seam_calls.clear();
    check_reboot();
    EXPECT_TRUE(seam_calls.empty());
}

TEST_F(check_reboot_test, actions_other_than_exactly_exit_reboot) {
    for (const char* action : {"", "Exit", "exit ", "reboot"}) {
        record_seam();
        ctrl_write_setting(setting_reboot_event, str("next"));
        ctrl_write_setting(setting_reboot_action, str(action));
        check_reboot();
        // Stops before the index below could run past the end; element 0 is the wait.
        ASSERT_GE(seam_calls.size(), 2u) << action;
        EXPECT_EQ(seam_calls[1], "reboot_system") << "'" << action << "'";
    }
}

TEST_F(check_reboot_test, update_and_other_values_do_nothing_while_no_update_finished) {
    // "NEXT" shows that the event is compared with its case. A value that is not acted on stays in
    // the setting, unlike "next", which is cleared.
    for (const char* event : {"update", "wait", "NEXT", "something"}) {
        record_seam();
        ctrl_write_setting(setting_reboot_event, str(event));
        check_reboot();
        EXPECT_TRUE(seam_calls.empty()) << event;
        EXPECT_EQ(reboot_event(), event);
    }
    EXPECT_FALSE(file_exists(str("reboot.txt")));
}

TEST_F(check_reboot_test, midnight_duties_turn_wait_into_next) {
    // Static, so the lambdas need no capture and the list outlives the test as long as the
    // services stay installed.
    static std::vector<std::string> duties;
    reboot_services r;
    r.send_performance_email = [] { duties.push_back("performance"); };
    r.sync_emergency_numbers = [] { duties.push_back("eani"); };
    // Replaces the fixture's services as a whole, so its reboot_system is not installed here.
    reboot_services_to_install() = r;
    ctrl_write_setting(setting_email_cpu_report, str("true"));
    ctrl_write_setting(setting_reboot_event, str("wait"));
    system_midnight_duties();
    // The duties only change the setting; the reboot itself is left to check_reboot, which acts on
    // "next".
    EXPECT_EQ(reboot_event(), "next");
    EXPECT_EQ(duties, (std::vector<std::string>{"performance", "eani"}));
    duties.clear();
    ctrl_write_setting(setting_email_cpu_report, str("false"));
    ctrl_write_setting(setting_reboot_event, str("update"));
    system_midnight_duties();
    // Only "wait" is promoted; an "update" request passes midnight unchanged.
    EXPECT_EQ(reboot_event(), "update");
    // The performance mail depends on the report setting, the emergency number sync does not.
    EXPECT_EQ(duties, (std::vector<std::string>{"eani"}));
}

TEST(near_midnight, the_window_is_23_56_to_00_10) {
    struct window_case {
        int hour, minute, second;
        bool near;
    };
    // Whole minutes count: 0:10:59 is still inside and 0:11:00 is out. 1:05 guards against looking
    // at the minute without the hour.
    const window_case cases[] = {{23, 55, 59, false}, {23, 56, 0, true}, {23, 59, 59, true}, {0, 0, 0, true},
                                 {0, 10, 59, true},   {0, 11, 0, false}, {12, 0, 0, false}, {1, 5, 0, false}};
    for (const window_case& c : cases)
        EXPECT_EQ(near_midnight(gmt_ms(2024, 3, 1, c.hour, c.minute, c.second), str("GMT")), c.near)
            << c.hour << ":" << c.minute << ":" << c.second;
}

// A pattern is due when its moment lies between the previous run and now: "9:5" is minute 9 * 60 +
// 5 = 545, between 9:01 (541) and 9:16 (556). Without a named day, "/week" means Sunday. If
// several items fall in the gap, the first is reported: 540 for "9:00 17:00" between 8:01 and
// 18:01.
TEST(schedule_due, patterns) {
    struct pattern_case {
        const char* pattern;
        // 0 means that there was no previous run, and then nothing is due.
        uint64_t previous;
        uint64_t now;
        bool due;
        // For month and quarter this is the length of the month just ended: 29 on 1 March 2024, 28
        // in 2023, and 31 on 1 April, which is March alone and not the whole quarter.
        int32_t days;
        int32_t minute_of_day;
        const char* unit;
        const char* what;
    };
    // 2024-03-03 is a Sunday, 2024-03-01 a Friday; 2024 is a leap year.
    const pattern_case cases[] = {
        {"", gmt_ms(2024, 3, 5, 23, 46), gmt_ms(2024, 3, 6, 0, 1), true, 1, 0, "day", "empty: first run of the day"},
        {"", gmt_ms(2024, 3, 6, 0, 1), gmt_ms(2024, 3, 6, 0, 16), false, 1, 0, "", "empty: later runs"},
        {"8pm/week", gmt_ms(2024, 3, 3, 19, 46), gmt_ms(2024, 3, 3, 20, 1), true, 7, 1200, "week", "8pm on Sunday"},
        {"8pm/week", gmt_ms(2024, 3, 4, 19, 46), gmt_ms(2024, 3, 4, 20, 1), false, 1, 0, "", "8pm on Monday"},
        {"12am", gmt_ms(2024, 3, 5, 23, 46), gmt_ms(2024, 3, 6, 0, 1), true, 1, 0, "day", "12am is 0:00"},
        {"12pm", gmt_ms(2024, 3, 6, 11, 46), gmt_ms(2024, 3, 6, 12, 1), true, 1, 720, "day", "12pm is noon"},
        {"0:30a", gmt_ms(2024, 3, 6, 0, 16), gmt_ms(2024, 3, 6, 0, 31), true, 1, 30, "day", "0:30a"},
        {"9:5", gmt_ms(2024, 3, 6, 9, 1), gmt_ms(2024, 3, 6, 9, 16), true, 1, 545, "day", "9:5 is 9:05"},
        {"1:15PM", gmt_ms(2024, 3, 6, 13, 1), gmt_ms(2024, 3, 6, 13, 16), true, 1, 795, "day", "upper-case PM"},
        {"8:00/Friday", gmt_ms(2024, 3, 1, 7, 46), gmt_ms(2024, 3, 1, 8, 1), true, 7, 480, "week", "Friday"},
        {"8:00/fri", gmt_ms(2024, 3, 1, 7, 46), gmt_ms(2024, 3, 1, 8, 1), true, 7, 480, "week", "fri"},
        {"7:00/month", gmt_ms(2024, 3, 1, 6, 46), gmt_ms(2024, 3, 1, 7, 1), true, 29, 420, "month", "1 March leap"},
        {"7:00/month", gmt_ms(2023, 3, 1, 6, 46), gmt_ms(2023, 3, 1, 7, 1), true, 28, 420, "month", "1 March"},
        {"7:00/month", gmt_ms(2024, 3, 2, 6, 46), gmt_ms(2024, 3, 2, 7, 1), false, 1, 0, "", "2 March"},
        {"7:00/quarter", gmt_ms(2024, 4, 1, 6, 46), gmt_ms(2024, 4, 1, 7, 1), true, 31, 420, "quarter", "1 April"},
        {"7:00/quarter", gmt_ms(2024, 1, 1, 6, 46), gmt_ms(2024, 1, 1, 7, 1), true, 31, 420, "quarter", "1 January"},
        {"7:00/quarter", gmt_ms(2024, 5, 1, 6, 46), gmt_ms(2024, 5, 1, 7, 1), false, 1, 0, "", "1 May"},
        {"9:00/monthly", gmt_ms(2024, 3, 1, 8, 46), gmt_ms(2024, 3, 1, 9, 1), false, 1, 0, "", "monthly"},
        {"9:00/weekday", gmt_ms(2024, 3, 1, 8, 46), gmt_ms(2024, 3, 1, 9, 1), false, 1, 0, "", "weekday"},
        {"9:00 17:00", gmt_ms(2024, 3, 6, 8, 1), gmt_ms(2024, 3, 6, 18, 1), true, 1, 540, "day", "first of two"},
        {"9:00  17:00", gmt_ms(2024, 3, 6, 16, 46), gmt_ms(2024, 3, 6, 17, 1), true, 1, 1020, "day", "empty item"},
        {"", 0, gmt_ms(2024, 3, 6, 0, 1), false, 1, 0, "", "no previous run"},
        {"8:00", gmt_ms(2024, 3, 6, 9, 1), gmt_ms(2024, 3, 6, 8, 30), true, 1, 480, "day", "clock went back"},
    };
    for (const pattern_case& c : cases) {
        // Declared inside the loop so that no output carries over from the case before.
        int32_t days = 1, minute = 0;
        str unit;
        bool due = schedule_due(str(c.pattern), c.now, c.previous, str("GMT"), days, minute, unit);
        EXPECT_EQ(due, c.due) << c.what;
        // The outputs are compared only for a due pattern; days, minute and unit in the other rows
        // are fillers.
        if (!due || !c.due) continue;
        EXPECT_EQ(days, c.days) << c.what;
        EXPECT_EQ(minute, c.minute_of_day) << c.what;
        EXPECT_EQ(reboot_text(unit), c.unit) << c.what;
    }
}
