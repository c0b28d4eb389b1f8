// Date texts, zone lists and the device-template values of a zone.
//
// The device values are two tables: the first word of the template's
// parameter text, lower-cased, names a row of the zone's values, or, after
// "dst-start-" or "dst-stop-", a row of the values of that rule.
// Texts that go into JSON are printed with %j, so no zone name, translation
// or description can break the document.
#include "core/date_text.h"

#include <cstring>
#include <ctime>
#include <vector>

#include "core/decimal.h"
#include "core/form_text.h"
#include "core/format.h"
#include "core/time_zone.h"
#include "core/time_zone_services.h"

namespace {

bool is_leap(int32_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// Months outside 1-12 (a malformed date key) count 31 days.
int32_t month_length(int32_t year, int32_t month) {
    static const int32_t lengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) return 31;
    // February is decided by the year as well: 29 days in 2000 and 2024, 28 in 1900 and 2023.
    return month == 2 && is_leap(year) ? 29 : lengths[month - 1];
}

str two_digits(int64_t v) { return str(static_cast<long>(v), 2); }

str date_key(int32_t year, int32_t month, int32_t day) {
    return str("%04d%02d%02d", format_arg_int(year), format_arg_int(month), format_arg_int(day));
}

// A date key taken apart. The numbers are not range-checked, which is why `month_length` has to
// accept any month.
struct key_date {
    int32_t year, month, day;
};

key_date read_date_key(const str& key) {
    // The positions are fixed, four digits and then two and two: 20240301 gives 2024, 3 and 1.
    return {key.substr(0, 4).to_int(), key.substr(4, 2).to_int(), key.substr(6, 2).to_int()};
}

// The fields of a zone that the device values read, copied out of the table
// so that the texts are built without `timezone_lock`.
struct zone_values {
    str name;
    // Seconds, positive where `utc_string` prints "UTC+": 19800 is five and a half hours ahead.
    int32_t gmt_offset = 0;
    // Seconds as well; 0 makes `tuvo_rule` and `spa_rule` return an empty text.
    int32_t dst_offset = 0;
    dst_rule start;
    dst_rule stop;
    std::map<str, str> properties;
};

// Copies the zone named exactly so; false when the table has none.
bool copy_zone(const str& name, const char* caller, zone_values& out) {
    // The iterator and the reference into the table are used only between lock and unlock. The
    // caller gets copies, so handlers can build texts and call hooks such as the one in
    // `ntp_server_for` after the lock is released.
    timezone_lock.lock(caller, 1);
    auto& zones = time_zone_table();
    auto it = zones.find(name);
    bool found = it != zones.end();
    // When the zone is missing, `out` keeps its defaults, and both callers return at once.
    if (found) {
        const time_zone& z = it->second;
        out.name = name;
        out.gmt_offset = z.gmt_offset;
        out.dst_offset = z.dst_offset;
        out.start = z.start;
        out.stop = z.stop;
        out.properties = z.properties;
    }
    timezone_lock.unlock(caller, 2);
    return found;
}

// A rule has two forms: a day of 1 or more is a fixed day of the month, while a day below 1 means
// that week_of_month and day_of_week choose the date.
bool weekday_rule(const dst_rule& r) { return r.day < 1; }
// 1 = Monday ... 7 = Sunday, from 1 = Sunday ... 7 = Saturday.
int32_t monday_first(int32_t day_of_week) {
    // Sunday, 1, gives 6 % 7 + 1 = 7, and Monday, 2, gives 7 % 7 + 1 = 1. The sum is made in 64
    // bits so that a large input cannot overflow.
    return static_cast<int32_t>((static_cast<int64_t>(day_of_week) + 5) % 7 + 1);
}
// A rule's time is in seconds from the start of the day: 9000 splits into hour 2, minute 30 and
// second 0.
int32_t rule_hour(const dst_rule& r) { return r.time / 3600; }
int32_t rule_minute(const dst_rule& r) { return r.time % 3600 / 60; }
int32_t rule_second(const dst_rule& r) { return r.time % 60; }

// Holds references to the zone and the words of `get_parameter`, so it is valid only during the
// handler call and must not be kept.
struct parameter_call {
    const zone_values& zone;
    const std::vector<str>& words;  // the parameter text split at blanks, case kept
    const str& device_address;
};

using parameter_handler = str (*)(const parameter_call& c);

struct parameter_row {
    const char* name;
    parameter_handler handler;
};

// The words of a text separated by runs of blanks.
std::vector<str> split_blanks(const str& text) {
    std::vector<str> words;
    int n = text.length();
    int i = 0;
    while (i < n) {
        while (i < n && text.at(i) == ' ') ++i;
        int b = i;
        while (i < n && text.at(i) != ' ') ++i;
        // The test drops the empty word that trailing blanks would leave, so a text of blanks
        // gives no words at all. Only the space separates; a TAB stays inside its word.
        if (i > b) words.push_back(text.substr(b, i - b));
    }
    return words;
}

// Word 0 is the parameter's own name, so arguments start at 1. A missing argument reads as empty,
// which spares the handlers a count check.
str word(const parameter_call& c, size_t i) { return i < c.words.size() ? c.words[i] : str(); }

str utc_string(const parameter_call& c) {
    int64_t offset = c.zone.gmt_offset;
    if (offset == 0) return str("UTC");
    const char* prefix = offset > 0 ? "UTC+" : "UTC-";
    // The sign is already in the prefix, so hours and minutes are taken from the absolute value;
    // otherwise both remainders would be negative. -12600 gives "UTC-3:30" and 19800 gives
    // "UTC+5:30".
    int64_t a = offset < 0 ? -offset : offset;
    if (a % 3600 == 0) return str("%s%d", format_arg_cstr(prefix), format_arg_int64(a / 3600));
    return str("%s%d:%02d", format_arg_cstr(prefix), format_arg_int64(a / 3600), format_arg_int64(a % 3600 / 60));
}

str gmt_hourminute(const parameter_call& c) {
    int32_t offset = c.zone.gmt_offset;
    return str("%d:%s", format_arg_int(offset / 3600), format_arg_str(two_digits(offset % 3600 / 60)));
}

// Unlike `utc_string`, this prints hours and minutes in full, two digits each, with no short form:
// 0 gives "GMT+00:00" and -12600 gives "GMT-03:30".
str zone_spa(const parameter_call& c) {
    int64_t offset = c.zone.gmt_offset;
    int64_t a = offset < 0 ? -offset : offset;
    return str(offset < 0 ? "GMT-%02d:%02d" : "GMT+%02d:%02d", format_arg_int64(a / 3600),
               format_arg_int64(a % 3600 / 60));
}

str yealink_time_zone(const parameter_call& c) {
    int64_t offset = c.zone.gmt_offset;
    if (offset == 0) return str("0");
    int64_t a = offset < 0 ? -offset : offset;
    const char* sign = offset > 0 ? "+" : "-";
    // Tests whole minutes, where `utc_string` tests seconds: 3600 gives "+1", 20700 gives "+5:45",
    // and 3630 still gives "+1" because its odd seconds are ignored.
    if (a % 3600 / 60 == 0) return str("%s%d", format_arg_cstr(sign), format_arg_int64(a / 3600));
    return str("%s%d:%02d", format_arg_cstr(sign), format_arg_int64(a / 3600), format_arg_int64(a % 3600 / 60));
}

// Both rules: the start rule decides between the weekday and the fixed form.
str yealink_rule_time(const zone_values& z, const dst_rule& r) {
    // The order is month/week/weekday/hour, or month/day/hour for a fixed date. Month 3, week 5,
    // Sunday (1) and time 7200 give "3/5/7/2"; a fixed 25 March at the same time gives "3/25/2".
    if (weekday_rule(z.start))
        return str("%d/%d/%d/%d", format_arg_int(r.month), format_arg_int(r.week_of_month),
                   format_arg_int(monday_first(r.day_of_week)), format_arg_int(rule_hour(r)));
    return str("%d/%d/%d", format_arg_int(r.month), format_arg_int(r.day), format_arg_int(rule_hour(r)));
}

// "dst-tuvo" and "dst-zelbo".
str tuvo_rule(const parameter_call& c) {
    const zone_values& z = c.zone;
    if (z.dst_offset == 0) return str();
    const dst_rule& a = z.start;
    const dst_rule& b = z.stop;
    if (weekday_rule(a)) {
        // Week numbers above 5, which the "last" parameter reports as the last week, are written
        // as 5 here.
        auto week = [](const dst_rule& r) { return r.week_of_month > 5 ? 5 : r.week_of_month; };
        // Each date is month.week.weekday: an offset of 3600 with a start in month 3, week 6,
        // Sunday, at 7200 begins "3600 03.05.07 02:00:00". The start rule alone selects this form,
        // and the stop rule is printed the same way.
        return str("%d %02d.%02d.%02d %02d:%02d:%02d %02d.%02d.%02d %02d:%02d:%02d", format_arg_int(z.dst_offset),
                   format_arg_int(a.month), format_arg_int(week(a)), format_arg_int(monday_first(a.day_of_week)),
                   format_arg_int(rule_hour(a)), format_arg_int(rule_minute(a)), format_arg_int(rule_second(a)),
                   format_arg_int(b.month), format_arg_int(week(b)), format_arg_int(monday_first(b.day_of_week)),
                   format_arg_int(rule_hour(b)), format_arg_int(rule_minute(b)), format_arg_int(rule_second(b)));
    }
    // The fixed form puts the day before the month, so 25 March is "25.03"; the weekday form above
    // begins with the month.
    return str("%d %02d.%02d %02d:%02d:%02d %02d.%02d %02d:%02d:%02d", format_arg_int(z.dst_offset),
               format_arg_int(a.day), format_arg_int(a.month), format_arg_int(rule_hour(a)),
               format_arg_int(rule_minute(a)), format_arg_int(rule_second(a)), format_arg_int(b.day),
               format_arg_int(b.month), format_arg_int(rule_hour(b)), format_arg_int(rule_minute(b)),
               format_arg_int(rule_second(b)));
}

str spa_rule(const parameter_call& c) {
    const zone_values& z = c.zone;
    if (z.dst_offset == 0) return str();
    const dst_rule& a = z.start;
    const dst_rule& b = z.stop;
    int32_t save = z.dst_offset / 3600;
    if (weekday_rule(a)) {
        // The last week is -1 in this format, where `tuvo_rule` writes 5. A start in month 3, week
        // 6, Sunday, at 7200 gives "start=3/-1/7/2:0", the minutes being unpadded.
        auto week = [](const dst_rule& r) { return r.week_of_month > 5 ? -1 : r.week_of_month; };
        return str("start=%d/%d/%d/%d:%d;end=%d/%d/%d/%d:%d;save=%d", format_arg_int(a.month), format_arg_int(week(a)),
                   format_arg_int(monday_first(a.day_of_week)), format_arg_int(rule_hour(a)),
                   format_arg_int(rule_minute(a)), format_arg_int(b.month), format_arg_int(week(b)),
                   format_arg_int(monday_first(b.day_of_week)), format_arg_int(rule_hour(b)),
                   format_arg_int(rule_minute(b)), format_arg_int(save));
    }
    // The 0 in third place stands where the weekday form has its weekday. Minutes are left out
    // only when both rules fall on a full hour, as in "start=3/25/0/2;end=10/28/0/3;save=1"; if
    // either rule has minutes, both print them.
    if (a.time % 3600 == 0 && b.time % 3600 == 0)
        return str("start=%d/%d/0/%d;end=%d/%d/0/%d;save=%d", format_arg_int(a.month), format_arg_int(a.day),
                   format_arg_int(rule_hour(a)), format_arg_int(b.month), format_arg_int(b.day),
                   format_arg_int(rule_hour(b)), format_arg_int(save));
    return str("start=%d/%d/0/%d:%d;end=%d/%d/0/%d:%d;save=%d", format_arg_int(a.month), format_arg_int(a.day),
               format_arg_int(rule_hour(a)), format_arg_int(rule_minute(a)), format_arg_int(b.month),
               format_arg_int(b.day), format_arg_int(rule_hour(b)), format_arg_int(rule_minute(b)),
               format_arg_int(save));
}

// The codes of the whole and half-hour offsets that one vendor numbers;
// every other offset is 15 (GMT).
struct m3_code {
    int32_t offset;
    int32_t code;
};
// The codes do not rise steadily with the offsets: -14400 has 9, -12600 has 8 and -10800 has 11. A
// code therefore cannot be computed from the offset or from the row's position.
constexpr m3_code m3_codes[] = {
    {-43200, 0}, {-39600, 1}, {-36000, 2}, {-32400, 3},  {-28800, 4}, {-25200, 5}, {-21600, 6},
    {-18000, 7}, {-14400, 9}, {-12600, 8}, {-10800, 11}, {-9000, 10}, {-7200, 13}, {-5400, 12},
    {-3600, 14}, {0, 15},     {3600, 16},  {7200, 17},   {10800, 18}, {12600, 19}, {14400, 20},
    {16200, 21}, {18000, 22}, {19800, 23}, {20700, 24},  {21600, 25}, {23400, 26}, {25200, 27},
    {28800, 28}, {32400, 29}, {34200, 30}, {36000, 31},  {39600, 32}, {43200, 33}, {46800, 34},
};

str gmt_hour_m3(const parameter_call& c) {
    // Only an exact offset matches: 19800 gives 23, while 49500 is not in the table and falls
    // through to 15.
    for (const m3_code& m : m3_codes)
        if (m.offset == c.zone.gmt_offset) return decimal(m.code);
    return str("15");
}

str dst_enable(const parameter_call& c) {
    // The template may supply its own words: "dst-enable yes no" gives "yes" for a zone with a
    // daylight offset and "no" for one without. Without arguments the answers are "1" and "0".
    str on = word(c, 1), off = word(c, 2);
    if (c.zone.dst_offset != 0) return on.empty() ? str("1") : on;
    return off.empty() ? str("0") : off;
}

// "enum DEFAULT NAME=VALUE ...": the value of the first pair that names the
// zone (any case), else the default; form-decoded.
str enum_value(const parameter_call& c) {
    // Word 1 is the default, and the pairs start at word 2. For the zone UTC, "enum 5 UTC=0 GMT=1"
    // gives 0; for a zone not listed it gives 5.
    str chosen = word(c, 1);
    for (size_t i = 2; i < c.words.size(); ++i) {
        const str& pair = c.words[i];
        int eq = pair.find_char('=');
        str name = eq < 0 ? pair : pair.left(eq);
        if (name.equals_nocase(c.zone.name)) {
            // A word without '=' that names the zone selects an empty value, not the default.
            chosen = eq < 0 ? str() : pair.mid(eq + 1);
            break;
        }
    }
    // Decoding comes last, so a coded blank or '=' in a value takes no part in the splitting
    // above. The zone names in the pairs are compared undecoded.
    return url_decode_form(chosen, false);
}

// Names must be lower case, because `get_parameter` lowers the first word before comparing, and
// they match as whole words, so "gmt-offset" does not catch "gmt-offset4". Lambdas without
// captures convert to plain function pointers, which lets the table be constexpr. Units differ by
// row: 19800 seconds are 22 quarter hours for "gmt-offset4" and 330 minutes for "gmt-offsetm".
constexpr parameter_row parameter_rows[] = {
    {"ntp-adr", [](const parameter_call& c) { return ntp_server_for(c.device_address); }},
    {"gmt-offset", [](const parameter_call& c) { return decimal(c.zone.gmt_offset); }},
    {"gmt-offset4", [](const parameter_call& c) { return decimal(c.zone.gmt_offset / 900); }},
    {"gmt-offsetm", [](const parameter_call& c) { return decimal(c.zone.gmt_offset / 60); }},
    {"gmt-hourminute", gmt_hourminute},
    {"utc-string", utc_string},
    {"dst-fixed", [](const parameter_call& c) { return str(c.zone.start.day >= 1 ? "1" : "0"); }},
    {"dst-enabled", [](const parameter_call& c) { return str(c.zone.dst_offset > 0 ? "1" : "0"); }},
    {"dst-offset", [](const parameter_call& c) { return decimal(c.zone.dst_offset); }},
    {"dst-offsetm", [](const parameter_call& c) { return decimal(c.zone.dst_offset / 60); }},
    {"dst-tuvo", tuvo_rule},
    {"dst-zelbo", tuvo_rule},
    {"zone-spa", zone_spa},
    {"dst-spa", spa_rule},
    {"dst-yealink-time-zone", yealink_time_zone},
    {"dst-yealink-time-type", [](const parameter_call& c) { return str(weekday_rule(c.zone.start) ? "1" : "0"); }},
    {"dst-yealink-start-time", [](const parameter_call& c) { return yealink_rule_time(c.zone, c.zone.start); }},
    {"dst-yealink-stop-time", [](const parameter_call& c) { return yealink_rule_time(c.zone, c.zone.stop); }},
    {"dst-yealink-offset", [](const parameter_call& c) { return decimal(c.zone.dst_offset / 60); }},
    {"dst-enable", dst_enable},
    {"gmt-hour",
     [](const parameter_call& c) {
         // The argument is a number added to the zone's whole hours: "gmt-hour 12" gives 13 for an
         // offset of 3600 and 7 for -18000.
         return decimal(static_cast<int64_t>(word(c, 1).to_int()) + c.zone.gmt_offset / 3600);
     }},
    {"gmt-hour-m3", gmt_hour_m3},
    {"enum", enum_value},
};

// The values of one rule: "dst-start-" or "dst-stop-" and one of these.
struct rule_parameter {
    const char* name;
    str (*value)(const dst_rule& r);
};

// Several rows show the same field in different forms. "day" is empty for a weekday rule, where
// "day0" prints the stored number; "dayp" turns 1 to 5 into 1, 8, 15, 22 and 29 and is empty
// otherwise. "wday" counts from 1 = Sunday and "wday0" from 0, so Saturday is 7 in one and 6 in
// the other.
constexpr rule_parameter rule_parameters[] = {
    {"month", [](const dst_rule& r) { return decimal(r.month); }},
    {"day", [](const dst_rule& r) { return r.day < 1 ? str() : decimal(r.day); }},
    {"day0", [](const dst_rule& r) { return decimal(r.day); }},
    {"dayp", [](const dst_rule& r) { return r.day >= 1 && r.day <= 5 ? decimal((r.day - 1) * 7 + 1) : str(); }},
    {"hour", [](const dst_rule& r) { return decimal(rule_hour(r)); }},
    {"secs", [](const dst_rule& r) { return decimal(r.time); }},
    {"mins", [](const dst_rule& r) { return decimal(r.time / 60); }},
    {"time",
     [](const dst_rule& r) {
         return str("%s:%s", format_arg_str(two_digits(rule_hour(r))), format_arg_str(two_digits(rule_minute(r))));
     }},
    {"wday", [](const dst_rule& r) { return decimal(r.day_of_week); }},
    {"wday0", [](const dst_rule& r) { return decimal((static_cast<int64_t>(r.day_of_week) + 6) % 7); }},
    {"last", [](const dst_rule& r) { return str(r.week_of_month > 5 ? "1" : "0"); }},
    {"week", [](const dst_rule& r) { return decimal(r.week_of_month); }},
};

}  // namespace

str weekday_name(int32_t day_number) {
    static const char* const names[8] = {"Sun", "Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    // Built once and shared; never destroyed, as threads may still print dates at exit.
    static const str* texts = [] {
        str* t = new str[8];
        for (int i = 0; i < 8; ++i) t[i] = names[i];
        return t;
    }();
    // Slot 0 repeats "Sun" as the answer for numbers outside 1-7, so the index stays inside the
    // array.
    return texts[day_number >= 1 && day_number <= 7 ? day_number : 0];
}

str month_name(int32_t month) {
    static const char* const names[13] = {"Dec", "Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    static const str* texts = [] {
        str* t = new str[13];
        for (int i = 0; i < 13; ++i) t[i] = names[i];
        return t;
    }();
    // Months outside 1-12 read slot 0, which repeats "Dec".
    return texts[month >= 1 && month <= 12 ? month : 0];
}

str format_mail_date(uint32_t time) {
    local_time t = get_localtime3(time, str());
    str clock("%s:%s:%s", format_arg_str(two_digits(t.hour)), format_arg_str(two_digits(t.minute)),
              format_arg_str(two_digits(t.second)));
    // The weekday in `t` counts from 0 = Sunday, while `weekday_name` counts from 1, hence the
    // added 1. Day and month names come from the fixed English tables, so the process locale does
    // not change the header.
    return str("%s, %s %s %s %s -0000", format_arg_str(weekday_name(t.weekday + 1)), format_arg_str(two_digits(t.day)),
               format_arg_str(month_name(t.month)), format_arg_str(str(static_cast<long>(t.year), 4)),
               format_arg_str(clock));
}

str format_local_time(uint32_t time, const str& zone_name) {
    local_time t = get_localtime3(time, zone_name);
    // The last number is the weekday with 1 = Sunday: Friday 1 March 2024 at 02:05:09 gives "2024
    // 03 01 02:05:09 6".
    return str("%d %s %s %s:%s:%s %d", format_arg_int(t.year), format_arg_str(two_digits(t.month)),
               format_arg_str(two_digits(t.day)), format_arg_str(two_digits(t.hour)),
               format_arg_str(two_digits(t.minute)), format_arg_str(two_digits(t.second)),
               format_arg_int(t.weekday + 1));
}

str format_local_date(uint32_t time, const str& zone_name) {
    local_time t = get_localtime3(time, zone_name);
    // With four-digit years, keys of this form sort as text in date order.
    return date_key(t.year, t.month, t.day);
}

str previous_date(const str& key) {
    key_date d = read_date_key(key);
    if (--d.day < 1) {
        if (--d.month < 1) {
            d.month = 12;
            --d.year;
        }
        // Month and year must be settled first, since they decide the length: 20240301 goes to
        // month 2 of 2024 and becomes 20240229, and 20240101 becomes 20231231.
        d.day = month_length(d.year, d.month);
    }
    return date_key(d.year, d.month, d.day);
}

str next_date(const str& key) {
    key_date d = read_date_key(key);
    // The length is that of the current month, before any step: 20230228 becomes 20230301,
    // 20240228 becomes 20240229, and 20231231 carries into the year as 20240101.
    if (++d.day > month_length(d.year, d.month)) {
        d.day = 1;
        if (++d.month > 12) {
            d.month = 1;
            ++d.year;
        }
    }
    return date_key(d.year, d.month, d.day);
}

str get_timezone_list(const str& language) {
    const time_zone_services& s = time_zone_hooks();
    str items;
    // Held for the whole walk, because the loop works on references into the table. The
    // `translate_text` hook therefore runs with this lock held.
    timezone_lock.lock("get_timezone_list", 1);
    for (auto& [name, zone] : time_zone_table()) {
        if (!items.empty()) items += ',';
        // Without a language the result is an array of plain names; with one, each entry is an
        // object with the zone name as its key.
        if (language.empty()) {
            items += str("%j", format_arg_str(name));
            continue;
        }
        str display;
        if (s.translate_text) display = s.translate_text(str("timezones"), name.to_upper(), language);
        // The text shown is the translation, else the zone's "description" property, else an empty
        // string; the zone stays in the list in each case.
        if (display.empty()) {
            auto it = zone.properties.find(str("description"));
            if (it != zone.properties.end()) display = it->second;
        }
        items += str("{%j:%j}", format_arg_str(name), format_arg_str(display));
    }
    timezone_lock.unlock("get_timezone_list", 2);
    // The entries are already JSON, so they go in with %s; %j would quote them again. An empty
    // table gives "[]".
    return str("[%s]", format_arg_str(items));
}

str get_json_timezone_options(const http_session* session, const str& value_name, const str& empty_label,
                              const str& language) {
    const time_zone_services& s = time_zone_hooks();
    // The current value, read before the zone lock: a system setting, or a
    // table value of the session.
    str current;
    if (!s.read_setting || !s.read_setting(value_name, current)) {
        current = s.get_session_table_value ? s.get_session_table_value(session, value_name) : str();
    }
    // A missing translation shows the untranslated text.
    auto translated = [&s, &language](const str& file, const str& key) {
        str t = s.translate_text ? s.translate_text(file, key, language) : str();
        return t.empty() ? key : t;
    };
    // Read once before the loop, so that the clocks of all zones show the same moment.
    uint32_t now = static_cast<uint32_t>(::time(nullptr));

    timezone_lock.lock("get_json_timezone_options", 1);
    str dictionary = time_zone_dictionary();
    str file = s.strip_file_extension ? s.strip_file_extension(dictionary) : dictionary;
    str out("{\"name\":%j,\"value\":\"\",\"selected\":%j}", format_arg_str(translated(file, empty_label)),
            format_arg_bool(empty_label.empty()));
    for (auto& [name, zone] : time_zone_table()) {
        // Works on the zone at hand, with no second lookup by name while the lock is held.
        local_time t = get_localtime_in_zone(now, zone);
        str clock("%d/%d %s:%s", format_arg_int(t.month), format_arg_int(t.day), format_arg_str(two_digits(t.hour)),
                  format_arg_str(two_digits(t.minute)));
        str display("%s - %s", format_arg_str(translated(file, name)), format_arg_str(clock));
        // Needs no test for the first zone, because the entry with the empty value already stands
        // in front.
        out += ',';
        out += str("{ \"name\":%j, \"value\":%j, \"selected\":%j }", format_arg_str(display), format_arg_str(name),
                   format_arg_bool(name == current));
    }
    timezone_lock.unlock("get_json_timezone_options", 2);
    // The result is a run of objects separated by commas, without the enclosing brackets; a caller
    // that needs a JSON array has to add them.
    return out;
}

str ntp_server_for(const str& device_address) {
    str port = read_time_zone_setting(str("ip_ntp_port"));
    // A port setting that is not an integer, an empty one for instance, selects the configured
    // host in place of this system's own address.
    if (!port.is_integer()) return read_time_zone_setting(str("ntp_host"));
    int32_t number = port.to_int();
    const time_zone_services& s = time_zone_hooks();
    str address = s.own_address ? s.own_address(device_address, number != 123) : str();
    // 123 is the standard NTP port, so it is left out; any other port is appended after a colon.
    // An empty address is returned as it is, so that no text consisting of a port alone comes out.
    if (number == 123 || address.empty()) return address;
    return str("%s:%d", format_arg_str(address), format_arg_int(number));
}

void get_parameters(const str& zone_name, const str& device_address, std::map<str, str>& texts,
                    std::map<str, int32_t>& numbers) {
    zone_values z;
    // For an unknown zone both maps stay exactly as the caller passed them.
    if (!copy_zone(zone_name, "get_parameters", z)) return;
    // The assignment discards what `texts` held before. "server" is set afterwards and so replaces
    // a zone property of that name.
    texts = z.properties;
    texts[str("server")] = ntp_server_for(device_address);
    const struct {
        const char* name;
        int32_t value;
    } values[] = {
        {"gmt-offset", z.gmt_offset},
        {"dst-offset", z.dst_offset},
        {"start-month", z.start.month},
        {"start-day", z.start.day},
        {"start-day-of-week", z.start.day_of_week},
        {"start-week-of-month", z.start.week_of_month},
        {"start-time", z.start.time},
        {"stop-month", z.stop.month},
        {"stop-day", z.stop.day},
        {"stop-day-of-week", z.stop.day_of_week},
        {"stop-week-of-month", z.stop.week_of_month},
        {"stop-time", z.stop.time},
    };
    // `numbers` is not cleared: these entries are added or overwritten, and others the caller put
    // there remain.
    for (const auto& v : values) numbers[str(v.name)] = v.value;
}

str get_parameter(const str& zone_name, const str& parameter, const str& device_address) {
    zone_values z;
    // An unknown zone gives an empty text, as an unknown parameter does.
    if (!copy_zone(zone_name, "get_parameter", z)) return str();
    std::vector<str> words = split_blanks(parameter);
    // The whole text, arguments included, is the key of the property lookup at the end; the tables
    // are searched by the first word alone.
    str lower = parameter.to_lower();
    str first = words.empty() ? str() : words[0].to_lower();
    // The tables come before the zone's properties, so a property with the name of a row here
    // cannot be reached through this function.
    for (const parameter_row& row : parameter_rows)
        if (first == row.name) return row.handler(parameter_call{z, words, device_address});
    for (const dst_rule* rule : {&z.start, &z.stop}) {
        const char* prefix = rule == &z.start ? "dst-start-" : "dst-stop-";
        int n = static_cast<int>(strlen(prefix));
        // "dst-stop-hour" fails the start prefix, matches "dst-stop-" and leaves "hour" to look
        // up. A remainder that names no row falls through to the properties.
        if (first.left(n) != prefix) continue;
        str name = first.mid(n);
        for (const rule_parameter& p : rule_parameters)
            if (name == p.name) return p.value(*rule);
    }
    // The key was lowered, so a property whose stored name has capitals is not found.
    auto it = z.properties.find(lower);
    return it == z.properties.end() ? str() : it->second;
}
