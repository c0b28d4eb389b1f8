/*
 * Carries out pending shutdowns and reboots, runs the daily duties and decides whether scheduled
 * times have come. The reboot event setting links the first two: system_midnight_duties turns
 * "wait" into "next", and a later check_reboot acts on it, so the request lives in the settings
 * rather than in a variable here. Work that belongs to higher layers goes through the installed
 * hooks, which are tested for null before each call. The time tests keep no state; the caller
 * supplies both ends of the interval.
 */
#include "system/automatic_reboot.h"

#include <vector>

#include "core/log.h"
#include "core/named_mutex.h"
#include "core/split_join.h"
#include "core/time_zone.h"
#include "db/schema.h"
#include "system/host_control.h"
#include "system/location_scope.h"
#include "system/registry.h"
#include "system/software_update.h"

namespace {
constexpr int32_t wait_before_action_s = 10;
constexpr int32_t wait_before_exit_s = 1;
constexpr int32_t wait_after_reboot_s = 60;

reboot_services reboot_hooks;

str reboot_setting(int index) {
    str out;
    ctrl_read_registry(index, out);
    return out;
}

bool call_legs_exist() { return memory_table(table_id::legs).row_count() > 0; }

// The weekday a unit names: 0 (Sunday, also "week") to 6; -1 for none.
int unit_weekday(const str& unit) {
    static const char* const names[7][2] = {{"sun", "sunday"},   {"mon", "monday"}, {"tue", "tuesday"},
                                            {"wed", "wednesday"}, {"thu", "thursday"}, {"fri", "friday"},
                                            {"sat", "saturday"}};
    if (unit == "week") return 0;
    for (int d = 0; d < 7; ++d)
        if (unit == names[d][0] || unit == names[d][1]) return d;
    // No weekday equals -1, so units such as "month" and "day" fail the weekday test in
    // schedule_due.
    return -1;
}

// The length of the month before the local date's month.
int32_t previous_month_days(const local_time& t) {
    static const int32_t lengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // In January the month before is December of the year before, so the leap test must use that
    // year. For a date in March 2024 this gives month 2 of a leap year, hence 29.
    int32_t month = t.month == 1 ? 12 : t.month - 1;
    int32_t year = t.month == 1 ? t.year - 1 : t.year;
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : lengths[month - 1];
}

uint32_t whole_seconds_of(uint64_t ms) { return static_cast<uint32_t>(ms / 1000); }
}  // namespace

reboot_services& reboot_services_to_install() { return reboot_hooks; }

void wait_secs(int32_t seconds) {
    srv_run_mutex.must_not_own("wait_secs", 1);
    host_wait_seconds(seconds);
}

void check_reboot() {
    ctrl_run_mutex.must_own("check_reboot", 1);
    location_scope scope("Check reboot");
    str event = reboot_setting(setting_reboot_event);
    if (event == "next") {
        // The event stays "next" while calls exist, so a later tick tries again.
        if (call_legs_exist()) return;
        // The request is cleared before the waits and the exit. Left in place, it would still be
        // "next" after the restart and would stop the process again.
        ctrl_write_registry(setting_reboot_event, str(), true);
        wait_secs(wait_before_action_s);
        if (reboot_setting(setting_reboot_action) == "exit") {
            log_message(log_category::general, 0, "Automatic shutdown");
            write_restart_reason("exit");
            wait_secs(wait_before_exit_s);
            host_exit(0);
            return;
        }
        log_message(log_category::general, 0, "Automatic reboot");
        if (reboot_hooks.reboot_system) reboot_hooks.reboot_system();
        // Holds this tick back while the host goes down, rather than letting it go on to other
        // work.
        wait_secs(wait_after_reboot_s);
        return;
    }
    if (event == "update") {
        if (call_legs_exist() || !software_update_finished() || !software_update_succeeded()) return;
        log_message(log_category::general, 0, "Reboot after software update");
        write_restart_reason("update");
        host_exit(0);
    }
}

void system_midnight_duties() {
    // Only the exact text "false" turns the report off; an empty setting still sends it.
    if (reboot_setting(setting_email_cpu_report) != "false" && reboot_hooks.send_performance_email)
        reboot_hooks.send_performance_email();
    if (reboot_setting(setting_reboot_event) == "wait") ctrl_write_registry(setting_reboot_event, str("next"), true);
    if (reboot_hooks.sync_emergency_numbers) reboot_hooks.sync_emergency_numbers();
}

bool near_midnight(uint64_t ms, const str& zone) {
    local_time t = get_localtime3(whole_seconds_of(ms), zone);
    return (t.hour == 23 && t.minute > 55) || (t.hour == 0 && t.minute <= 10);
}

bool schedule_due(const str& pattern, uint64_t now, uint64_t previous, const str& zone, int32_t& days,
                  int32_t& minute_of_day, str& unit) {
    // Without an earlier check there is no interval to test, so the first call reports nothing.
    if (previous == 0) return false;
    local_time p_time = get_localtime3(whole_seconds_of(previous), zone);
    local_time n_time = get_localtime3(whole_seconds_of(now), zone);
    int32_t p = p_time.hour * 60 + p_time.minute;
    int32_t n = n_time.hour * 60 + n_time.minute;
    // A smaller minute now means that midnight lies between the two checks. With 23:59 before and
    // 0:01 now, p goes from 1439 to -1, so an item at 0:00 passes as -1 < 0 <= 1.
    if (p > n) p = -1;
    for (const str& item : split(pattern.empty() ? str("0:00") : pattern, ' ')) {
        if (item.empty()) continue;
        std::vector<str> parts = split(item, '/');
        str time_text = parts[0];
        str item_unit = parts.size() > 1 ? parts[1].to_lower() : str();
        if (item_unit.empty()) item_unit = str("day");
        std::vector<str> clock = split(time_text, ':');
        int32_t hour = clock[0].to_int();
        int32_t minute = clock.size() > 1 ? clock[1].to_int() : 0;
        str lower = time_text.to_lower();
        // "5pm" becomes hour 17, "12pm" stays 12 and "12:30am" becomes 0:30, which is minute 30.
        if (lower.ends_with("pm") || lower.ends_with("p")) {
            if (hour <= 11) hour += 12;
        } else if ((lower.ends_with("am") || lower.ends_with("a")) && hour == 12) {
            hour = 0;
        }
        int32_t t = hour * 60 + minute;
        // The start is excluded and the end included, so an item at 10:00 (600) is due for the
        // interval 599 to 600 but not again for 600 to 601.
        if (!(p < t && t <= n)) continue;
        if (item_unit == "month" && n_time.day == 1) {
            days = previous_month_days(n_time);
            minute_of_day = t;
            unit = str("month");
            return true;
        }
        // The first day of months 1, 4, 7 and 10 passes, as month - 1 is then 0, 3, 6 or 9.
        if (item_unit == "quarter" && n_time.day == 1 && (n_time.month - 1) % 3 == 0) {
            days = previous_month_days(n_time);
            minute_of_day = t;
            unit = str("quarter");
            return true;
        }
        // "week" comes due on Sunday and "mon" on Monday; both are reported as "week" with 7 days.
        if (unit_weekday(item_unit) == n_time.weekday) {
            days = 7;
            minute_of_day = t;
            unit = str("week");
            return true;
        }
        if (item_unit == "day") {
            days = 1;
            minute_of_day = t;
            unit = str("day");
            return true;
        }
    }
    return false;
}
