/*
 * Converts between seconds since 1970 and the date texts of HTTP headers. parse_http_date trims
 * the text and moves a cursor over it; read_date tries the known layouts and fills a date_parts,
 * which is_possible checks before days_from_civil turns it into a day number. format_http_date
 * goes the other way through civil_from_days and writes one fixed layout. The last two functions
 * build on these: one rewrites a date in that layout, the other compares two dates.
 */
#include "core/http_date.h"

#include <algorithm>

#include "core/clock.h"

namespace {
constexpr std::string_view short_days[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::string_view long_days[7] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday",
                                           "Saturday"};
constexpr std::string_view months[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr int64_t day_seconds = 86400;
// 9999-12-31 23:59:59, the last second a four-digit year holds.
constexpr int64_t last_second = 253402300799;

bool is_leap(int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The month must be 1 to 12, as it indexes the table without a check.
int month_length(int64_t year, int month) {
    constexpr int lengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && is_leap(year) ? 29 : lengths[month - 1];
}

// Days since 1970-01-01 of a proleptic Gregorian date, and back (the
// era-based conversion: 400-year eras of 146097 days, years from March).
int64_t days_from_civil(int64_t year, int month, int day) {
    // January and February count as months of the year before, which puts the leap day at the end
    // of the shifted year, where it moves no other month.
    year -= month <= 2;
    // Division rounds toward zero, so negative years are shifted by 399 first to land in the era
    // below.
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t year_of_era = year - era * 400;
    // With March as month 0, (153 * m + 2) / 5 is the number of days before month m: for April 155
    // / 5 = 31, the length of March.
    const int64_t day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    // 719468 is the day count from 0000-03-01 to 1970-01-01. For 1970-01-01 the era is 4 and the
    // day of the era 135080, and 4 * 146097 + 135080 - 719468 = 0.
    return era * 146097 + day_of_era - 719468;
}

struct civil_date {
    int64_t year;
    int month, day;
};

civil_date civil_from_days(int64_t days) {
    days += 719468;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t day_of_era = days - era * 146097;
    // The leap days are taken out before dividing by 365. The last term matters only on day
    // 146096, the final day of an era: it makes 145999 / 365 = 399, where 146000 would give year
    // 400.
    const int64_t year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    const int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    const int64_t shifted_month = (5 * day_of_year + 2) / 153;
    const int day = static_cast<int>(day_of_year - (153 * shifted_month + 2) / 5 + 1);
    const int month = static_cast<int>(shifted_month < 10 ? shifted_month + 3 : shifted_month - 9);
    // Undoes the shift to years from March: January and February belong to the next calendar year.
    return {year_of_era + era * 400 + (month <= 2), month, day};
}

void append_digits(str& out, int64_t value, int width) {
    // The width must not exceed 8. Shorter values get leading zeros, so 6 in width 2 gives "06".
    char digits[8];
    for (int i = width - 1; i >= 0; --i) {
        digits[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    out += str(digits, width);
}

// A reading position in the text; every step either takes what it names
// and moves on, or fails and leaves the position where it was.
struct cursor {
    std::string_view text;
    size_t at = 0;

    bool done() const { return at == text.size(); }
    bool take(std::string_view word) {
        // substr throws for a start beyond the end. That cannot happen here, as the position moves
        // only over bytes that were found in the text.
        if (text.substr(at, word.size()) != word) return false;
        at += word.size();
        return true;
    }
    // The index of the longest entry of the list that the text holds here.
    template <size_t n>
    std::optional<int> name(const std::string_view (&names)[n]) {
        // The first match in list order wins. This is enough because no entry of the lists used
        // here begins with another entry of the same list.
        for (size_t i = 0; i < n; ++i)
            if (take(names[i])) return static_cast<int>(i);
        return std::nullopt;
    }
    bool blanks() {
        const size_t start = at;
        while (at < text.size() && text[at] == ' ') ++at;
        return at > start;
    }
    // From `least` to `most` decimal digits; how many were read goes to `count`.
    std::optional<int64_t> decimal(int least, int most, int* count = nullptr) {
        int64_t value = 0;
        int n = 0;
        while (n < most && at < text.size() && text[at] >= '0' && text[at] <= '9') {
            value = value * 10 + (text[at] - '0');
            ++at;
            ++n;
        }
        if (count) *count = n;
        // Digits already read stay taken when there are too few. The readers give up at that
        // point, and read_date puts the position back itself before it tries another layout.
        if (n < least) return std::nullopt;
        return value;
    }
};

struct date_parts {
    int64_t year = 0;
    int month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

// "08:49:37".
bool read_clock(cursor& c, date_parts& d) {
    auto hour = c.decimal(2, 2);
    if (!hour || !c.take(":")) return false;
    auto minute = c.decimal(2, 2);
    if (!minute || !c.take(":")) return false;
    auto second = c.decimal(2, 2);
    if (!second) return false;
    d.hour = static_cast<int>(*hour);
    d.minute = static_cast<int>(*minute);
    d.second = static_cast<int>(*second);
    return true;
}

// The year of a two-digit RFC 850 year: the latest year that ends in those
// digits and lies at most 50 years ahead.
int64_t full_year(int64_t two_digits) {
    const int64_t this_year = civil_from_days(static_cast<int64_t>(now_ms() / 1000) / day_seconds).year;
    const int64_t latest = this_year + 50;
    // With this year 2024 the latest is 2074: 94 gives 2074 - 80 = 1994, 74 gives 2074, and 75
    // gives 2074 - 99 = 1975.
    return latest - ((latest - two_digits) % 100 + 100) % 100;
}

// After the day name and its comma: "06 Nov 1994 08:49:37 GMT" (IMF-fixdate)
// or "06-Nov-94 08:49:37 GMT" (RFC 850, two or four digits of year).
bool read_after_comma(cursor& c, date_parts& d) {
    if (!c.take(" ")) return false;
    auto day = c.decimal(1, 2);
    if (!day) return false;
    d.day = static_cast<int>(*day);
    // The byte after the day settles the layout, and the same separator must follow the month, so
    // "06-Nov 1994" is refused.
    const bool dashes = c.take("-");
    if (!dashes && !c.take(" ")) return false;
    auto month = c.name(months);
    if (!month || !c.take(dashes ? "-" : " ")) return false;
    d.month = *month + 1;
    int digits = 0;
    auto year = c.decimal(2, 4, &digits);
    // Three digits are refused in both layouts, and two are accepted only with dashes.
    if (!year || (digits != 2 && digits != 4) || (!dashes && digits != 4)) return false;
    d.year = digits == 2 ? full_year(*year) : *year;
    return c.take(" ") && read_clock(c, d) && c.take(" GMT");
}

// After the short day name: " Nov  6 08:49:37 1994" (asctime).
bool read_asctime(cursor& c, date_parts& d) {
    if (!c.take(" ")) return false;
    auto month = c.name(months);
    if (!month || !c.take(" ")) return false;
    d.month = *month + 1;
    // This layout pads a one-digit day with a blank, so there may be a second one here. For a
    // two-digit day nothing is taken, and the result is ignored on purpose.
    c.take(" ");
    auto day = c.decimal(1, 2);
    if (!day || !c.take(" ") || !read_clock(c, d) || !c.take(" ")) return false;
    d.day = static_cast<int>(*day);
    auto year = c.decimal(4, 4);
    if (!year) return false;
    d.year = *year;
    return true;
}

// "Nov, 6 1994 08:49:37 GMT", the form stored page copies carry from
// earlier versions (the day possibly after more than one blank).
bool read_month_first(cursor& c, date_parts& d) {
    auto month = c.name(months);
    if (!month || !c.take(",") || !c.blanks()) return false;
    d.month = *month + 1;
    auto day = c.decimal(1, 2);
    if (!day || !c.take(" ")) return false;
    d.day = static_cast<int>(*day);
    auto year = c.decimal(4, 4);
    if (!year) return false;
    d.year = *year;
    return c.take(" ") && read_clock(c, d) && c.take(" GMT");
}

bool read_date(cursor& c, date_parts& d) {
    const size_t start = c.at;
    if (read_month_first(c, d)) return true;
    // The failed attempt may have moved the position and filled some of d. The position is
    // restored here, and the other readers set every field of d before they succeed.
    c.at = start;
    // The long names first: "Sunday" begins with "Sun".
    if (c.name(long_days)) return c.take(",") && read_after_comma(c, d);
    // The day name is only read past; it is not compared with the date.
    if (!c.name(short_days)) return false;
    if (c.take(",")) return read_after_comma(c, d);
    return read_asctime(c, d);
}

bool is_possible(const date_parts& d) {
    // The month needs no test, since it comes from an index into the month names. Second 60 admits
    // a leap second, which counts as the first second of the next minute.
    return d.year >= 1 && d.year <= 9999 && d.day >= 1 && d.day <= month_length(d.year, d.month) && d.hour <= 23 &&
           d.minute <= 59 && d.second <= 60;
}
}  // namespace

str format_http_date(int64_t seconds) {
    // Times before 1970 become 1970-01-01 00:00:00. This keeps the divisions and remainders below
    // non-negative and the year within four digits.
    seconds = std::clamp<int64_t>(seconds, 0, last_second);
    const int64_t days = seconds / day_seconds, in_day = seconds % day_seconds;
    const civil_date date = civil_from_days(days);
    str out;
    out.reserve(29);
    // 1970-01-01 was a Thursday.
    out += str(short_days[(days + 4) % 7].data(), 3);
    out += ", ";
    append_digits(out, date.day, 2);
    out += ' ';
    out += str(months[date.month - 1].data(), 3);
    out += ' ';
    append_digits(out, date.year, 4);
    out += ' ';
    append_digits(out, in_day / 3600, 2);
    out += ':';
    append_digits(out, in_day / 60 % 60, 2);
    out += ':';
    append_digits(out, in_day % 60, 2);
    out += " GMT";
    return out;
}

std::optional<int64_t> parse_http_date(std::string_view text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return std::nullopt;
    text = text.substr(first, text.find_last_not_of(" \t") - first + 1);
    cursor c{text};
    date_parts d;
    // The whole text must be used up, so anything after a valid date makes it invalid.
    if (!read_date(c, d) || !c.done() || !is_possible(d)) return std::nullopt;
    return days_from_civil(d.year, d.month, d.day) * day_seconds + d.hour * 3600 + d.minute * 60 + d.second;
}

str normalized_http_date(std::string_view text) {
    std::optional<int64_t> seconds = parse_http_date(text);
    return seconds ? format_http_date(*seconds) : str();
}

bool unmodified_since(std::string_view last_modified, std::string_view if_modified_since) {
    std::optional<int64_t> modified = parse_http_date(last_modified), since = parse_http_date(if_modified_since);
    // Equal times count as unmodified. If either text cannot be read the answer is false.
    return modified && since && *modified <= *since;
}
