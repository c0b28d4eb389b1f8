// Service flags: their state, and the weekly schedules, holiday lists and
// one-day overrides that decide it for a flag in clock mode.  The same
// evaluation serves the working hours and time-based forwarding of
// extensions (`time_rule_matches`).
//
// A flag is asked, never cached: every question reads the "srvflags" row
// afresh and evaluates the local-time text of that moment, so a schedule
// or state written a second ago is seen at once.
//
// Texts here are administrator input and are never rejected: what is no
// number reads as 0, a holiday entry that names no date is logged and
// skipped, a range that covers nothing is harmless.
//
// Local-time text: "2025 12 24 17:05:00 4", year, month, day, time and the
// weekday number 1 (Sunday) to 7 (Saturday), as `format_local_time` gives it.
//
// Hazards: control half only, under `ctrl_run_mutex`; the local-time
// conversion takes `timezone_lock` itself.
#pragma once

#include <array>
#include <cstdint>

#include "core/str.h"

// A holiday part's date: texts as written, `valid` false when the part fits
// no date form (then the others are empty).
struct holiday_date {
    bool valid = false;
    str month;
    str day;
    str year;
    str time;
};

// "true" or "false": the flag's state now.  An account that is no service
// flag is "false".
str srvflag_state(int32_t account);
// The flag's state at the local-time text; `row` is its "srvflags" row.
bool srvflag_evaluate(const str& now, int32_t account, int32_t row);
// Whether the moment is a holiday: a day override of the current date
// decides ("true" or "false"), else the holiday entries do.
bool is_holiday(int32_t account, const str& now, const str& holidays, const str& today);
// Whether the time of day lies in the schedule's ranges, or in those of a
// day override of the current date.  A day marked "true" or "false" in the
// override tests the schedule given (the one `is_holiday` chose).
bool schedule_matches(int32_t account, const str& now, const str& schedule, const str& today);
// The time rule of another owner: a holiday counts as inside; otherwise
// the weekday's schedule (index 0 Sunday ... 6 Saturday).  `inverted`
// gives the opposite answer.
bool time_rule_matches(int32_t account, const str& now, const str& holidays, const std::array<str, 7>& schedules,
                       const str& today, bool inverted);

// The day key "2025 12 24" of the present date in the account's zone.
str today_key(int32_t account);
// The local-time text of a Unix time in the account's zone.
str account_local_time(int32_t account, uint32_t time);
// "sun" for 1 ... "sat" for 7; empty for any other number.
str weekday_column(int32_t weekday);
// Seconds since midnight of "8:30", "5pm", "12:15pm", "24:00" (no upper
// bound; 0 for an empty text).
int32_t parse_time_of_day(const str& text);
// The date of a holiday part "12/24", "24.12.2025", "20251224", "1224", each
// optionally followed by ";" and a time.
holiday_date parse_holiday_date(const str& part);
