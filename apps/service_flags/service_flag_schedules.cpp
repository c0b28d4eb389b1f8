// Service-flag state and the schedule evaluation (see the header).
#include "apps/service_flags/service_flag_schedules.h"

#include <algorithm>
#include <climits>
#include <list>
#include <vector>

#include "accounts/account_names.h"
#include "core/clock.h"
#include "core/date_text.h"
#include "core/format.h"
#include "core/log.h"
#include "core/split_join.h"
#include "core/time_zone.h"
#include "db/schema.h"

namespace {

// Decides whether a moment lies inside an account's working time, from texts passed in or read
// anew at each question. The local-time text is cut into numbers, `is_holiday` tells whether the
// day counts as a holiday, and `schedule_matches` tests the time of day against the ranges of the
// schedule chosen from that. Both take the same "today" override, so a caller must hand the same
// text to each. `srvflag_evaluate` and `time_rule_matches` run the two in that order, and
// `srvflag_state` supplies the present time. Nothing is written but log lines.
db_table& sf_flags() { return memory_table(table_id::srvflags); }

// The local-time text as numbers; missing fields count 0.
struct sf_moment {
    int32_t year = 0;
    int32_t month = 0;
    int32_t day = 0;
    int32_t hour = 0;
    int32_t minute = 0;
    int32_t second = 0;
    int32_t weekday = 0;

    int64_t seconds_of_day() const { return int64_t{hour} * 3600 + int64_t{minute} * 60 + second; }
};

std::vector<str> sf_words(const str& text) {
    std::list<str> words = split_words(text, ' ');
    return std::vector<str>(words.begin(), words.end());
}

// An index past the end gives an empty text, so short or empty input reads as 0 further on instead
// of reaching outside the vector.
str sf_field(const std::vector<str>& fields, size_t n) { return n < fields.size() ? fields[n] : str(); }

// For "2025 12 24 17:05:00 4" the fourth field is split again at its colons: hour 17, minute 5,
// weekday 4, and `seconds_of_day` then gives 61500.
sf_moment sf_read_moment(const str& now) {
    std::vector<str> fields = sf_words(now);
    sf_moment m;
    m.year = sf_field(fields, 0).to_int();
    m.month = sf_field(fields, 1).to_int();
    m.day = sf_field(fields, 2).to_int();
    std::vector<str> clock = split(sf_field(fields, 3), ':');
    m.hour = sf_field(clock, 0).to_int();
    m.minute = sf_field(clock, 1).to_int();
    m.second = sf_field(clock, 2).to_int();
    m.weekday = sf_field(fields, 4).to_int();
    return m;
}

// Whether the first three fields of a day override name the moment's date.
bool sf_override_is_today(const std::vector<str>& today, const sf_moment& m) {
    // Compared as numbers, so "2025 01 05" and "2025 1 5" name the same day. An override of an
    // earlier date stops matching by itself and needs no clearing.
    return today.size() >= 3 && today[0].to_int() == m.year && today[1].to_int() == m.month &&
           today[2].to_int() == m.day;
}

// The number that orders moments: whole days in a 720-day year, then seconds.
int64_t sf_moment_number(int64_t year, int64_t month, int64_t day, int64_t seconds) {
    // A month takes 60 places: December 31 is 12 * 60 + 31 = 751 in its year, and January 1 of the
    // next is 720 + 60 + 1 = 781, so the order holds over the year's end. The gaps do no harm
    // because the numbers are only compared, never subtracted.
    return (year * 720 + month * 60 + day) * 86400 + seconds;
}

bool sf_ends_with_nocase(const str& text, const char* tail) { return text.to_lower().ends_with(str(tail)); }

str sf_bool(bool value) { return str(value ? "true" : "false"); }

// One range of a schedule: FROM-TO with the defaults filled in.
struct sf_range {
    bool present = false;
    str from;
    str to;
};

// The text before the first dash is the start, the first piece after it the end. "8:00" and
// "8:00-" both run to 24:00, and "-12:00" starts at 0:00.
sf_range sf_read_range(const str& entry) {
    sf_range range;
    int dash = entry.find_char('-');
    str from = dash < 0 ? entry : entry.left(dash);
    str to;
    if (dash >= 0)
        for (const str& field : split_words(entry.mid(dash + 1), '-')) {
            to = field;
            break;
        }
    // Tested before the defaults go in; otherwise a lone "-" would become 0:00 to 24:00 and match
    // all day.
    if (from.empty() && to.empty()) return range;
    range.present = true;
    range.from = from.empty() ? str("0:00") : from;
    range.to = to.empty() ? str("24:00") : to;
    return range;
}

// The span an entry of the holiday text covers, as moment numbers.
struct sf_span {
    bool valid = false;
    int64_t start = 0;
    int64_t end = 0;
};

// A date written without a year recurs: it is taken to lie in the year of the moment asked about.
int32_t sf_year_of(const holiday_date& date, int32_t current_year) {
    return date.year.empty() ? current_year : date.year.to_int();
}

// The end is exclusive. "12/24" covers the whole day, "12/24;14:00" the same day from 14:00 on,
// "12/24-12/26" runs to the end of the 26th, and "12/24;8:00-17:00" ends at 17:00 on its first
// date.
sf_span sf_read_holiday(int32_t account, const str& entry, int32_t current_year) {
    sf_span span;
    std::vector<str> parts = split(entry, '-');
    // With nothing after the dash, as in "12/24-", the entry counts as a single day.
    bool is_span = parts.size() >= 2 && !parts[0].empty() && !parts[1].empty();
    if (!is_span && parts[0].empty()) return span;
    holiday_date first = parse_holiday_date(parts[0]);
    // An unreadable date has empty month and day, and a text such as "/24" lacks one of them; both
    // end here with an invalid span, which `is_holiday` passes over.
    if (first.month.empty() || first.day.empty()) {
        log_domain_message(log_category::app, 3, account_domain(account), "Malformed holiday pattern for %s",
                           format_arg_str(account_address(account)));
        return span;
    }
    int32_t year = sf_year_of(first, current_year);
    int64_t month = first.month.to_int(), day = first.day.to_int();
    span.valid = true;
    span.start = sf_moment_number(year, month, day, parse_time_of_day(first.time.empty() ? str("0:00") : first.time));
    if (!is_span) {
        span.end = sf_moment_number(year, month, day, parse_time_of_day(str("24:00")));
        return span;
    }
    holiday_date second = parse_holiday_date(parts[1]);
    if (!second.valid) {
        // No date: the part is the end time on the first part's date.
        int semicolon = parts[1].find_char(';');
        str time = semicolon < 0 ? parts[1] : parts[1].left(semicolon);
        span.end = sf_moment_number(year, month, day, parse_time_of_day(time));
        return span;
    }
    span.end = sf_moment_number(sf_year_of(second, current_year), second.month.to_int(), second.day.to_int(),
                                parse_time_of_day(second.time.empty() ? str("24:00") : second.time));
    return span;
}

}  // namespace

// "12:15pm" gives 12 % 12 = 0 hours, plus 43200 for the afternoon, plus 15 * 60, so 44100. The
// remainder is what makes "12am" 0 and "12pm" noon. "24:00" gives 86400, one past the last second
// of a day, and so serves as an exclusive end.
int32_t parse_time_of_day(const str& text) {
    if (text.empty()) return 0;
    std::vector<str> fields = split(text, ':');
    // Typed numbers may be huge: the sum is kept in 64 bits and clamped.
    int64_t hour = fields[0].to_int();
    int64_t seconds = 0;
    if (sf_ends_with_nocase(text, "am") || sf_ends_with_nocase(text, "a"))
        seconds = (hour % 12) * 3600;
    else if (sf_ends_with_nocase(text, "pm") || sf_ends_with_nocase(text, "p"))
        seconds = (hour % 12) * 3600 + 43200;
    else
        seconds = hour * 3600;
    if (fields.size() > 1) seconds += int64_t{fields[1].to_int()} * 60;
    if (fields.size() > 2) seconds += fields[2].to_int();
    return static_cast<int32_t>(std::clamp<int64_t>(seconds, INT32_MIN, INT32_MAX));
}

// The separator decides the order: month first with a slash, day first with a dot. Without one,
// the length tells "20251224" from "1224". `valid` means only that a form fits; day and month are
// not held against the calendar.
holiday_date parse_holiday_date(const str& part) {
    holiday_date date;
    int semicolon = part.find_char(';');
    str text = semicolon < 0 ? part : part.left(semicolon);
    // The time reaches to the next semicolon; anything after a second one is dropped.
    if (semicolon >= 0) {
        str rest = part.mid(semicolon + 1);
        int further = rest.find_char(';');
        date.time = further < 0 ? rest : rest.left(further);
    }
    std::vector<str> slash = split(text, '/');
    std::vector<str> dot = split(text, '.');
    if (slash.size() >= 2) {
        date.month = slash[0];
        date.day = slash[1];
        date.year = sf_field(slash, 2);
    } else if (dot.size() >= 2) {
        date.day = dot[0];
        date.month = dot[1];
        date.year = sf_field(dot, 2);
    } else if (text.length() == 8 && text.to_int() > 20000000 && text.to_int() <= 29999999) {
        date.year = text.left(4);
        date.month = text.substr(4, 2);
        date.day = text.substr(6, 2);
    } else if (text.length() == 4 && text.to_int() > 100 && text.to_int() < 1232) {
        date.month = text.left(2);
        date.day = text.substr(2, 2);
    } else {
        log_message(log_category::app, 8, "Can not convert date %s", format_arg_str(part));
        return date;
    }
    date.valid = true;
    return date;
}

// The names are columns of the "srvflags" row, so they cannot be changed here alone. The range
// check guards the array index, since a missing weekday arrives as 0.
str weekday_column(int32_t weekday) {
    static const char* const columns[] = {"sun", "mon", "tue", "wed", "thu", "fri", "sat"};
    if (weekday < 1 || weekday > 7) return str();
    return str(columns[weekday - 1]);
}

str account_local_time(int32_t account, uint32_t time) { return format_local_time(time, account_timezone(account)); }

// Overrides begin with this key. It is built in the account's zone, the one `now` is given in, so
// an override begins and ends at the account's own midnight.
str today_key(int32_t account) {
    std::vector<str> fields = sf_words(account_local_time(account, static_cast<uint32_t>(now_ms() / 1000)));
    return sf_field(fields, 0) + str(" ") + sf_field(fields, 1) + str(" ") + sf_field(fields, 2);
}

// A current override that carries ranges instead of a mark, such as "2025 12 24 8:00-12:00", does
// not settle the question, and the holiday entries are still searched.
bool is_holiday(int32_t account, const str& now, const str& holidays, const str& today) {
    sf_moment m = sf_read_moment(now);
    std::vector<str> override_fields = sf_words(today);
    if (sf_override_is_today(override_fields, m)) {
        str mark = sf_field(override_fields, 3);
        if (mark == "true") return true;
        if (mark == "false") return false;
    }
    int64_t moment = sf_moment_number(m.year, m.month, m.day, m.seconds_of_day());
    for (const str& entry : split_words(holidays, ' ')) {
        sf_span span = sf_read_holiday(account, entry, m.year);
        if (span.valid && span.start <= moment && moment < span.end) return true;
    }
    return false;
}

// The override can bring its own ranges: with "2025 12 24 8:00-12:00" on that date the given
// schedule is ignored, and 11:00 matches because 28800 <= 39600 < 43200. One matching range is
// enough. A range must end later than it starts: "22:00-6:00" matches nothing, so a night is
// written "22:00-24:00 0:00-6:00".
bool schedule_matches(int32_t account, const str& now, const str& schedule, const str& today) {
    sf_moment m = sf_read_moment(now);
    int64_t t = m.seconds_of_day();
    str name = account_name(account);
    std::vector<str> override_fields = sf_words(today);
    std::vector<str> ranges;
    // A fourth field must be there because it is read directly below; an override that is a bare
    // date leaves the given schedule in force.
    if (override_fields.size() > 3 && sf_override_is_today(override_fields, m)) {
        str mark = override_fields[3];
        if (mark == "true" || mark == "false") {
            // The mark chose the schedule (holiday or weekday); its ranges decide.
            log_message(
                log_category::app, 9,
                mark == "true" ? "Service flag %s: Day marked as holiday" : "Service flag %s: Day marked as no holiday",
                format_arg_str(name));
            ranges = sf_words(schedule);
        } else {
            ranges.assign(override_fields.begin() + 3, override_fields.end());
        }
    } else {
        ranges = sf_words(schedule);
    }
    for (const str& entry : ranges) {
        sf_range range = sf_read_range(entry);
        if (!range.present) continue;
        if (parse_time_of_day(range.from) <= t && t < parse_time_of_day(range.to)) {
            log_message(log_category::app, 9, "Service flag %s: Schedule %s is set because %s <= %d:%02d:%02d <= %s",
                        format_arg_str(name), format_arg_str(schedule), format_arg_str(range.from),
                        format_arg_int(m.hour), format_arg_int(m.minute), format_arg_int(m.second),
                        format_arg_str(range.to));
            return true;
        }
    }
    if (!schedule.empty())
        log_message(log_category::app, 9, "Service flag %s: No match found for schedule %s", format_arg_str(name),
                    format_arg_str(schedule));
    return false;
}

bool srvflag_evaluate(const str& now, int32_t account, int32_t row) {
    db_table& flags = sf_flags();
    str name = account_name(account);
    // Outside clock mode the stored state is the whole answer; schedules, holidays and overrides
    // are not looked at.
    if (flags.get(row, str("mode")) != "clock") {
        bool state = flags.get(row, str("state")) == "true";
        log_message(log_category::app, 9, "Service flag %s: Return manual %s", format_arg_str(name),
                    format_arg_str(sf_bool(state)));
        return state;
    }
    // Mind the sense: with "true" the flag is on inside the ranges, with any other value it is on
    // outside them. In the second case a day with neither schedule nor override gives "on" all
    // day, since no range matches.
    bool positive = flags.get(row, str("invert")) == "true";
    str today = flags.get(row, str("today"));
    str schedule;
    // A holiday only selects the "hol" column in place of the weekday's; the ranges found there
    // still decide the result.
    if (is_holiday(account, now, flags.get(row, str("holiday")), today)) {
        schedule = flags.get(row, str("hol"));
        if (schedule.empty())
            log_message(log_category::app, 9, "Service flag %s: No holiday schedule", format_arg_str(name));
        else
            log_message(log_category::app, 9, "Service flag %s: Use holiday schedule %s", format_arg_str(name),
                        format_arg_str(schedule));
    } else {
        int32_t weekday = sf_read_moment(now).weekday;
        str column = weekday_column(weekday);
        schedule = column.empty() ? str() : flags.get(row, column);
        if (schedule.empty())
            log_message(log_category::app, 9, "Service flag %s: No schedule available for day %d", format_arg_str(name),
                        format_arg_int(weekday));
        else
            log_message(log_category::app, 9, "Service flag %s: Use schedule %s", format_arg_str(name),
                        format_arg_str(schedule));
    }
    bool matches = schedule_matches(account, now, schedule, today);
    bool result = positive ? matches : !matches;
    log_message(log_category::app, 8,
                positive ? "Service flag %s: Return positive %s" : "Service flag %s: Return negative %s",
                format_arg_str(name), format_arg_str(sf_bool(result)));
    return result;
}

str srvflag_state(int32_t account) {
    db_table& users = memory_table(table_id::users);
    int32_t domain = account_domain(account);
    // The type is checked before "id" is used, because for other account types that number refers
    // to a row of a different table.
    if (users.get(account, str("type")) != "srvflags") {
        log_domain_message(log_category::app, 3, domain, "Account %s is not a service flag",
                           format_arg_str(account_name(account)));
        return str("false");
    }
    int32_t row = users.get(account, str("id")).to_int();
    // In clock mode the answer is computed and the "state" column is not read, so it can run ahead
    // of the stored value until `srvflag_check` next writes it.
    if (sf_flags().get(row, str("mode")) == "clock") {
        str now = account_local_time(account, static_cast<uint32_t>(now_ms() / 1000));
        str state = sf_bool(srvflag_evaluate(now, account, row));
        log_domain_message(log_category::app, 7, domain, "Service flag %s is in automatic state %s",
                           format_arg_str(account_name(account)), format_arg_str(state));
        return state;
    }
    str state = sf_bool(sf_flags().get(row, str("state")) == "true");
    log_domain_message(log_category::app, 7, domain, "Service flag %s is in manual state %s",
                       format_arg_str(account_name(account)), format_arg_str(state));
    return state;
}

// Two differences from `srvflag_evaluate`: a holiday is inside at any hour, with no ranges
// consulted, and `inverted` negates the match, whereas the flag's "invert" column set to "true"
// leaves it as it is.
bool time_rule_matches(int32_t account, const str& now, const str& holidays, const std::array<str, 7>& schedules,
                       const str& today, bool inverted) {
    if (is_holiday(account, now, holidays, today)) return !inverted;
    int32_t weekday = sf_read_moment(now).weekday;
    // An unusable weekday gives an empty schedule rather than a bad index; ranges of a current
    // override can still match.
    str schedule = weekday >= 1 && weekday <= 7 ? schedules[static_cast<size_t>(weekday - 1)] : str();
    bool matches = schedule_matches(account, now, schedule, today);
    return inverted ? !matches : matches;
}
