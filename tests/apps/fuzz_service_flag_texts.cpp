// Fuzz target for the texts of service flags and time rules that
// administrators type: schedules, holiday lists and the day override.
// Input: the local-time text, the holiday text, the schedule text and the
// override, separated by line feeds.
// Beyond not crashing: an override of a date other than the moment's
// changes nothing; an inverted time rule gives the opposite answer; the
// time of a range text is the same read twice.
#include <array>
#include <cstdint>
#include <cstdlib>

#include "apps/service_flags/service_flag_schedules.h"
#include "db/schema.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    static bool ready = [] {
        init_tables();
        return true;
    }();
    (void)ready;
    str input(data, static_cast<int>(size));
    str now = input.field(0, '\n');
    str holidays = input.field(1, '\n');
    str schedule = input.field(2, '\n');
    str today = input.field(3, '\n');

    bool holiday = is_holiday(0, now, holidays, today);
    if (today.at(0) == '1' && today.at(1) == ' ' && now.at(0) != ' ' && now.field(0, ' ').to_int() != 1) {
        // The override names the year 1, which the moment is not in.
        if (holiday != is_holiday(0, now, holidays, str())) std::abort();
        if (schedule_matches(0, now, schedule, today) != schedule_matches(0, now, schedule, str())) std::abort();
    } else {
        schedule_matches(0, now, schedule, today);
    }
    std::array<str, 7> days;
    days.fill(schedule);
    if (time_rule_matches(0, now, holidays, days, today, true) ==
        time_rule_matches(0, now, holidays, days, today, false))
        std::abort();
    if (parse_time_of_day(schedule) != parse_time_of_day(schedule)) std::abort();
    parse_holiday_date(holidays);
    return 0;
}
