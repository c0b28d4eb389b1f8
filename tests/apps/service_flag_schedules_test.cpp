// Service-flag schedules on fixed local-time texts: the time texts, the
// ranges with their defaults, polarity, every holiday form, spans, the
// malformed entry, the day override of today and of yesterday, the state
// asked through `srvflag_state`, and the local-time text of a flag in two
// zones on the hand clock.
#include "apps/service_flags/service_flag_schedules.h"

#include <gtest/gtest.h>

#include <string>

#include "../hand_clock.h"
#include "accounts/account_lookup.h"
#include "accounts/domain_creation.h"
#include "accounts/installs.h"
#include "accounts/user_creation.h"
#include "core/time_zone.h"
#include "db/schema.h"
#include "system/registry.h"
#include "tests/log_capture.h"

namespace {

// Monday 14 December 2026.
constexpr const char* monday = "2026 12 14";
constexpr uint64_t monday_noon_utc_ms = 1797249600000;  // 2026-12-14 12:00:00 UTC

struct service_flag_schedules : testing::Test {
    int32_t domain = 0;
    int32_t flag = 0;  // 70, clock mode
    int32_t row = 0;

    void SetUp() override {
        init_tables();
        reset_registry_for_test();
        init_settings();
        set_time_zone_table_reader(table_cell);  // the flag's own zone column
        install_accounts();
        use_hand_clock();
        create_domain({str("pbx.example")});
        domain = find_domain_exact(str("pbx.example"));
        flag = create_user(domain, 0, {str("70")}, str("srvflags"), true, false).to_int();
        row = memory_table(table_id::srvflags).new_row(false);
        memory_table(table_id::users).set(flag, str("id"), str(row, 0), db_write::none);
        set("mode", "clock");
    }
    void TearDown() override { hand_wall_ms = 0; }

    void set(const char* column, const std::string& value) {
        memory_table(table_id::srvflags).set(row, str(column), str(value.c_str()), db_write::none);
    }
    bool at(const std::string& date, const char* time, int weekday) {
        std::string now = date + " " + time + " " + std::to_string(weekday);
        return srvflag_evaluate(str(now.c_str()), flag, row);
    }
};

TEST(service_flag_times, time_of_day_texts) {
    const struct {
        const char* text;
        int32_t seconds;
    } cases[] = {
        {"8:30", 30600},    {"12am", 0}, {"12:15pm", 44100}, {"5pm", 61200}, {"0:00", 0},   {"24:00", 86400},
        {"25:00", 90000},   {"", 0},     {"8am", 28800},     {"9a", 32400},  {"9P", 75600}, {"12pm", 43200},
        {"8:30:15", 30615}, {"x", 0},    {" 7", 25200},      {"1:5", 3900},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_time_of_day(str(c.text)), c.seconds) << c.text;
}

TEST(service_flag_times, holiday_dates_and_weekday_columns) {
    const struct {
        const char* part;
        bool valid;
        const char* month;
        const char* day;
        const char* year;
        const char* time;
    } cases[] = {
        {"12/24", true, "12", "24", "", ""},
        {"12/24/2025", true, "12", "24", "2025", ""},
        {"24.12", true, "12", "24", "", ""},
        {"24.12.2025;8:00", true, "12", "24", "2025", "8:00"},
        {"20251224", true, "12", "24", "2025", ""},
        {"1224;12:00;x", true, "12", "24", "", "12:00"},
        {"0000", false, "", "", "", ""},
        {"1232", false, "", "", "", ""},
        {"30001224", false, "", "", "", ""},
        {"/24", true, "", "24", "", ""},
    };
    for (const auto& c : cases) {
        holiday_date d = parse_holiday_date(str(c.part));
        EXPECT_EQ(d.valid, c.valid) << c.part;
        if (!c.valid) continue;
        EXPECT_EQ(d.month, c.month) << c.part;
        EXPECT_EQ(d.day, c.day) << c.part;
        EXPECT_EQ(d.year, c.year) << c.part;
        EXPECT_EQ(d.time, c.time) << c.part;
    }
    EXPECT_EQ(weekday_column(1), "sun");
    EXPECT_EQ(weekday_column(2), "mon");
    EXPECT_EQ(weekday_column(7), "sat");
    EXPECT_EQ(weekday_column(0), "");
    EXPECT_EQ(weekday_column(8), "");
}

// Ranges and polarity on a weekday: the schedule gives the opening hours, so
// a night-service flag (negative polarity) is set outside them.
TEST_F(service_flag_schedules, ranges_and_polarity) {
    const struct {
        const char* mon;
        const char* invert;
        const char* time;
        bool set;
    } cases[] = {
        {"8:00-17:00", "", "8:00:00", false},
        {"8:00-17:00", "", "16:59:59", false},
        {"8:00-17:00", "", "17:00:00", true},
        {"8:00-17:00", "", "7:59:59", true},
        {"8:00-17:00", "true", "10:00:00", true},
        {"8:00-17:00", "true", "20:00:00", false},
        {"17:00", "true", "16:59:59", false},
        {"17:00", "true", "23:59:59", true},  // bare time: to midnight
        {"-9:00", "true", "0:00:00", true},
        {"-9:00", "true", "9:00:00", false},
        {"9:00-", "true", "23:00:00", true},
        {"9:00-", "true", "8:00:00", false},
        {"-", "true", "12:00:00", false},
        {"22:00-6:00", "true", "23:00:00", false},
        {"22:00-6:00", "true", "3:00:00", false},
        {"0:00-6:00 22:00-24:00", "true", "23:30:00", true},
        {"9am-5pm", "true", "16:59:00", true},
        {"9am-5pm", "true", "17:00:00", false},
        {"12am-1am", "true", "0:30:00", true},
        {"12am-1am", "true", "1:00:00", false},
        {"8:00--17:00-x", "true", "16:00:00", true},  // runs of '-' are one separator
        {"", "", "12:00:00", true},                   // no schedule, negative: set all day
        {"", "true", "12:00:00", false},
        {"  8:00-9:00  ", "true", "8:30:00", true},  // empty entries are skipped
    };
    for (const auto& c : cases) {
        set("mon", c.mon);
        set("invert", c.invert);
        EXPECT_EQ(at(monday, c.time, 2), c.set) << c.mon << " invert=" << c.invert << " at " << c.time;
    }
}

// Every holiday form, spans, times on a holiday and the malformed entry;
// "hol" is 10:00-12:00 and the weekday opens 8:00-17:00 (negative polarity).
TEST_F(service_flag_schedules, holidays) {
    set("mon", "8:00-17:00");
    set("hol", "10:00-12:00");
    const struct {
        const char* holiday;
        const char* date;
        const char* time;
        bool set;
    } cases[] = {
        {"", "2026 12 24", "9:00:00", false},            // weekday schedule
        {"12/24", "2026 12 24", "9:00:00", true},        // holiday, outside "hol"
        {"12/24", "2026 12 24", "11:00:00", false},      // inside "hol"
        {"12/24", "2027 12 24", "9:00:00", true},        // no year: every year
        {"24.12.2025", "2026 12 24", "9:00:00", false},  // another year
        {"24.12.2025", "2025 12 24", "9:00:00", true},
        {"20251224", "2025 12 24", "9:00:00", true},
        {"20251224", "2026 12 24", "9:00:00", false},
        {"1224", "2031 12 24", "9:00:00", true},
        {"12/24/24", "2024 12 24", "9:00:00", false},
        {"12/24-12/26", "2026 12 26", "23:59:59", true},  // the span ends at 24:00 of its last day
        {"12/24-12/26", "2026 12 27", "9:00:00", false},
        {"12/24-12/26", "2026 12 23", "9:00:00", false},
        {"12/24;12:00", "2026 12 24", "11:00:00", false},  // before the start: the weekday
        {"12/24;12:00", "2026 12 24", "13:00:00", true},
        {"12/24;12:00-16:00", "2026 12 24", "15:00:00", true},  // the end time on the same date
        {"12/24;12:00-16:00", "2026 12 24", "16:00:00", false},
        {"12/31-1/2", "2026 12 31", "9:00:00", false},    // the end before the start: nothing
        {"0000 12/24", "2026 12 24", "9:00:00", true},    // the malformed entry is skipped
        {"-12/24 12/24", "2026 12 24", "9:00:00", true},  // an empty first field is skipped
        {"/24 12/24", "2026 12 24", "9:00:00", true},     // no month: malformed, skipped
        {"12/24,12/25", "2026 12 25", "9:00:00", false},  // commas separate nothing
    };
    for (const auto& c : cases) {
        set("holiday", c.holiday);
        EXPECT_EQ(at(c.date, c.time, 2), c.set) << c.holiday << " at " << c.date << " " << c.time;
    }
    // On a holiday without "hol" a night-service flag is set all day.
    set("hol", "");
    set("holiday", "12/24");
    EXPECT_TRUE(at("2026 12 24", "11:00:00", 2));
}

// The malformed entry names the date it cannot read and the flag's address.
TEST_F(service_flag_schedules, malformed_entry_is_logged) {
    log_capture log(log_category::app, 9);
    EXPECT_TRUE(is_holiday(flag, str("2026 12 24 9:00:00 5"), str("0000 12/24"), str()));
    std::string text = log.text();
    EXPECT_NE(text.find("Can not convert date 0000"), std::string::npos) << text;
    EXPECT_NE(text.find("Malformed holiday pattern for 70@pbx.example"), std::string::npos) << text;
}

// The day override: ranges of today replace the schedule (weekday and
// holiday alike); "true"/"false" choose the schedule, whose ranges then
// decide; yesterday's override is ignored.
TEST_F(service_flag_schedules, day_override) {
    set("mon", "8:00-17:00");
    set("sun", "");
    set("hol", "10:00-12:00");
    const struct {
        const char* holiday;
        const char* today;
        const char* time;
        bool set;
    } cases[] = {
        {"", "2026 12 14 8:30-17:00", "8:15:00", true},
        {"", "2026 12 14 8:30-17:00", "8:45:00", false},
        {"", "2026 12 14 8:00-12:00 13:00-18:00", "17:30:00", false},
        {"12/14", "2026 12 14 8:30-17:00", "9:00:00", false},  // over the holiday schedule
        {"", "2026 12 13 8:30-17:00", "8:15:00", false},       // yesterday's: the weekday
        {"", "2026 12 14 true", "9:00:00", true},              // marked: "hol" decides
        {"", "2026 12 14 true", "11:00:00", false},
        {"12/14", "2026 12 14 false", "9:00:00", false},  // unmarked: "mon" decides
        {"12/14", "2026 12 14 false", "7:00:00", true},
        {"12/14", "2026 12 13 false", "9:00:00", true},  // yesterday's mark: holiday
    };
    for (const auto& c : cases) {
        set("holiday", c.holiday);
        set("today", c.today);
        EXPECT_EQ(at(monday, c.time, 2), c.set) << c.holiday << " | " << c.today << " at " << c.time;
    }
}

// Other owners' time rules: a holiday counts as inside, "inverted" turns
// the answer, and the weekday picks the schedule.
TEST_F(service_flag_schedules, time_rules_of_other_owners) {
    std::array<str, 7> days = {str(), str("8:00-17:00"), str(), str(), str(), str(), str("9:00-12:00")};
    const struct {
        const char* now;
        const char* holidays;
        bool inverted;
        bool inside;
    } cases[] = {
        {"2026 12 14 9:00:00 2", "", false, true},       {"2026 12 14 9:00:00 2", "", true, false},
        {"2026 12 14 18:00:00 2", "", false, false},     {"2026 12 19 10:00:00 7", "", false, true},
        {"2026 12 13 10:00:00 1", "", false, false},     {"2026 12 14 18:00:00 2", "12/14", false, true},
        {"2026 12 14 18:00:00 2", "12/14", true, false}, {"2026 12 14 10:00:00 9", "", false, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(time_rule_matches(flag, str(c.now), str(c.holidays), days, str(), c.inverted), c.inside)
            << c.now << " " << c.holidays << " " << c.inverted;
}

// The state asked by the rest of the system: manual flags by "state", clock
// flags by their schedule at the present second in the flag's zone (two
// zones on the hand clock), everything else "false".
TEST_F(service_flag_schedules, state_now_in_two_zones) {
    read_time_zone_text(
        str("<timezones><zone name=\"Test/East2\"><gmt_offset>7200</gmt_offset><dst_offset>0</dst_offset></zone>"
            "<zone name=\"Test/West5\"><gmt_offset>-18000</gmt_offset><dst_offset>0</dst_offset></zone>"
            "</timezones>"));
    hand_wall_ms = monday_noon_utc_ms;
    set("mon", "8:00-13:00");
    set("tz", "Test/East2");  // 14:00 local: closed
    EXPECT_EQ(account_local_time(flag, static_cast<uint32_t>(monday_noon_utc_ms / 1000)), "2026 12 14 14:00:00 2");
    EXPECT_EQ(srvflag_state(flag), "true");
    EXPECT_EQ(today_key(flag), "2026 12 14");
    set("tz", "Test/West5");  // 7:00 local: not yet open
    EXPECT_EQ(srvflag_state(flag), "true");
    set("mon", "7:00-13:00");
    EXPECT_EQ(srvflag_state(flag), "false");
    set("tz", "");  // the domain's zone, else the system's: GMT, 12:00 open
    EXPECT_EQ(srvflag_state(flag), "false");

    set("mode", "");
    set("state", "");
    EXPECT_EQ(srvflag_state(flag), "false");
    set("state", "true");
    EXPECT_EQ(srvflag_state(flag), "true");

    int32_t extension = create_user(domain, 0, {str("41")}, str("extensions"), true, false).to_int();
    EXPECT_EQ(srvflag_state(extension), "false");
}

}  // namespace
