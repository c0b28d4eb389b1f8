// Time zones: the table, its file, the yearly day marks and the conversions.
//
// The zone file is local data, but it is still outside input: every number
// read from it is taken as it comes, and the arithmetic below is done in 64
// bits with floor division, so no offset, rule or time in the file can make
// a conversion overflow, index outside a day-mark text or crash; odd values
// give odd times, nothing worse.
#include "core/time_zone.h"

#include <ctime>

#include "core/format.h"
#include "core/log.h"
#include "core/no_destroy.h"
#include "core/time_zone_services.h"
#include "core/xml.h"

namespace {

constinit no_destroy<named_mutex> timezone_lock_storage;

time_zone_services services;

// The constructor's GMT zone has zero offsets and no rules; find_zone_nolock falls back on it for
// unknown names. A zone entry named GMT still writes into it.
struct zone_table {
    std::map<str, time_zone> zones;
    str dictionary{"timezones.xml"};
    bool loaded = false;
    zone_table() { zones[str("GMT")] = time_zone(); }
};

// Built on first use and never destroyed: threads that are never joined may
// still convert times while the process exits.
zone_table& table() {
    static zone_table* t = new zone_table;
    return *t;
}

constexpr int64_t day_seconds = 86400;

// Rounds towards minus infinity, where C++ division truncates towards zero: floor_div(-1, 86400)
// is -1, while -1 / 86400 is 0. Negative day counts and carries depend on this. The divisor must
// not be 0.
int64_t floor_div(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

bool is_leap(int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int month_length(int64_t year, int month) {
    static const int lengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && is_leap(year) ? 29 : lengths[month - 1];
}

// Days from 1970-01-01 to the date (proleptic Gregorian; month 1-12).
int64_t days_from_civil(int64_t year, int month, int day) {
    // Counts years from March, so January and February belong to the year before and the leap day
    // is the last day of its year.
    year -= month <= 2;
    int64_t era = floor_div(year, 400);
    int64_t year_of_era = year - era * 400;
    // With March as month 0, (153 * m + 2) / 5 is the number of days before month m: 0 for March,
    // 31 for April, 61 for May.
    int64_t day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    // A 400-year era has 146097 days; 719468 is the count from 1 March of year 0 to 1 January
    // 1970, which therefore yields 4 * 146097 + 135080 - 719468 = 0.
    return era * 146097 + day_of_era - 719468;
}

struct civil_date {
    int64_t year;
    int month;
    int day;
};

civil_date civil_from_days(int64_t days) {
    days += 719468;
    int64_t era = floor_div(days, 146097);
    int64_t day_of_era = days - era * 146097;
    // Takes out the leap days passed so far, so that dividing by 365 gives a year from 0 to 399.
    // The era's last day, 146096, becomes 146096 - 100 + 4 - 1 = 145999, still year 399.
    int64_t year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    int64_t mp = (5 * day_of_year + 2) / 153;
    int day = static_cast<int>(day_of_year - (153 * mp + 2) / 5 + 1);
    int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    return {era * 400 + year_of_era + (month <= 2), month, day};
}

// 0 = Sunday.
int weekday_of(int64_t days) { return static_cast<int>(days + 4 - floor_div(days + 4, 7) * 7); }

// The day of the year (from 0) that a rule selects, or -1 when none does.
int rule_day(int64_t year, const dst_rule& rule) {
    if (rule.month < 1 || rule.month > 12) return -1;
    int64_t first = days_from_civil(year, rule.month, 1);
    int before = static_cast<int>(first - days_from_civil(year, 1, 1));
    int length = month_length(year, rule.month);
    // A day of the month takes precedence over the weekday fields. One that the month lacks, such
    // as 30 February, selects no day.
    if (rule.day >= 1) return rule.day <= length ? before + rule.day - 1 : -1;
    if (rule.day_of_week < 1 || rule.day_of_week > 7 || rule.week_of_month < 1) return -1;
    // Days from the 1st to the first wanted weekday, 0 to 6; the added 7 keeps the remainder from
    // going negative. In March 2024 the 1st is a Friday (5), so Sunday gives (0 - 5 + 7) % 7 = 2,
    // the 3rd.
    int day = (rule.day_of_week - 1 - weekday_of(first) + 7) % 7;
    // A week beyond the month's count of that weekday (always 9, "last")
    // selects the last one.
    int64_t nth = day + 7 * (static_cast<int64_t>(rule.week_of_month) - 1);
    // Steps back whole weeks until the day lies in the month. For week 9 of March 2024, nth is 2 +
    // 56 = 58; 27 / 7 + 1 = 4 weeks come off, leaving 30, the 31st.
    if (nth >= length) nth -= ((nth - length) / 7 + 1) * 7;
    return before + static_cast<int>(nth);
}

// Whether daylight-saving time is in effect at `seconds` of a day (standard
// time for the '2' mark, the caller's reading for '3').
bool dst_in_effect(char mark, int64_t seconds, const time_zone& zone) {
    switch (mark) {
        case '1':
            return true;
        case '2':
            return seconds >= zone.start.time;
        case '3':
            // The stop time is a daylight-saving reading, so the offset comes off to compare it
            // with standard time: a stop at 3:00 (10800) with an offset of 3600 ends at 7200.
            // Readings that get_time passes from 2:00 on fail this test, which makes the repeated
            // hour standard time.
            return seconds < static_cast<int64_t>(zone.stop.time) - zone.dst_offset;
        default:
            return false;
    }
}

char day_mark(time_zone& zone, int64_t year, int64_t day_of_year) {
    const str& marks = dst_year_days(zone, static_cast<int32_t>(year));
    return day_of_year >= 0 && day_of_year < marks.length() ? static_cast<char>(marks.at(static_cast<int>(day_of_year)))
                                                            : '0';
}

// The pointer leads into the map: adding other zones leaves it valid, replacing the table does
// not. Use it only while timezone_lock is held.
time_zone* find_zone_nolock(const str& name) {
    auto& zones = table().zones;
    auto it = zones.find(name);
    if (it == zones.end()) it = zones.find(str("GMT"));
    return it == zones.end() ? nullptr : &it->second;
}

// The elements of a zone entry that are rule fields; every other element is
// a property.
enum class element_kind { number, week, time };

struct zone_element {
    const char* name;
    int32_t& (*field)(time_zone&);
    element_kind kind;
};

constexpr zone_element zone_elements[] = {
    {"gmt_offset", [](time_zone& z) -> int32_t& { return z.gmt_offset; }, element_kind::number},
    {"dst_offset", [](time_zone& z) -> int32_t& { return z.dst_offset; }, element_kind::number},
    {"dst_start_month", [](time_zone& z) -> int32_t& { return z.start.month; }, element_kind::number},
    {"dst_start_day", [](time_zone& z) -> int32_t& { return z.start.day; }, element_kind::number},
    {"dst_start_day_of_week", [](time_zone& z) -> int32_t& { return z.start.day_of_week; }, element_kind::number},
    {"dst_start_week_of_month", [](time_zone& z) -> int32_t& { return z.start.week_of_month; }, element_kind::week},
    {"dst_start_time", [](time_zone& z) -> int32_t& { return z.start.time; }, element_kind::time},
    {"dst_stop_month", [](time_zone& z) -> int32_t& { return z.stop.month; }, element_kind::number},
    {"dst_stop_day", [](time_zone& z) -> int32_t& { return z.stop.day; }, element_kind::number},
    {"dst_stop_day_of_week", [](time_zone& z) -> int32_t& { return z.stop.day_of_week; }, element_kind::number},
    {"dst_stop_week_of_month", [](time_zone& z) -> int32_t& { return z.stop.week_of_month; }, element_kind::week},
    {"dst_stop_time", [](time_zone& z) -> int32_t& { return z.stop.time; }, element_kind::time},
};

int32_t element_value(const str& text, element_kind kind) {
    str t = text.trim_set(whitespace_str);
    switch (kind) {
        case element_kind::number:
            return t.to_int();
        case element_kind::week:
            // 9 is more weeks than a month has, so rule_day folds it back to the last one.
            return t.equals_nocase("last") ? 9 : t.to_int();
        case element_kind::time: {
            // "hours:minutes".
            int colon = t.find_char(':');
            str hours = colon < 0 ? t : t.left(colon);
            str minutes = colon < 0 ? str() : t.mid(colon + 1);
            // Summed in 64 bits because a large hour number times 3600 can exceed 32 bits; the
            // cast below keeps the low 32. "2:30" gives 7200 + 1800 = 9000.
            int64_t seconds = static_cast<int64_t>(hours.to_int()) * 3600 + static_cast<int64_t>(minutes.to_int()) * 60;
            return static_cast<int32_t>(seconds);
        }
    }
    return 0;
}

// Applies the child elements of one "zone" entry to the zone.
void read_zone(const xml_node& entry, time_zone& zone) {
    str buffer = entry.content();
    while (!buffer.empty()) {
        xml_node child(xml_next_element(buffer), 0);
        str name = child.name();
        if (name.empty()) continue;
        bool rule_field = false;
        for (const zone_element& e : zone_elements) {
            if (name == e.name) {
                e.field(zone) = element_value(child.text(), e.kind);
                rule_field = true;
                break;
            }
        }
        if (!rule_field) zone.properties[name] = child.text();
    }
    // Day marks cached under the previous rules would otherwise keep answering for this zone.
    zone.years.clear();
}

}  // namespace

named_mutex& timezone_lock = timezone_lock_storage.value;

std::map<str, time_zone>& time_zone_table() { return table().zones; }

str time_zone_dictionary() { return table().dictionary; }

const time_zone_services& time_zone_hooks() { return services; }

str read_time_zone_setting(const str& name) {
    str value;
    if (!services.read_setting || !services.read_setting(name, value)) value.clear();
    return value;
}

void load_time_zones(const str& built_in) {
    timezone_lock.lock("load_time_zones", 1);
    bool loaded = table().loaded;
    // Set before anything is read, so one caller does the work. Others return at once, even while
    // the zones are still being read, and a failed read is not tried again.
    table().loaded = true;
    timezone_lock.unlock("load_time_zones", 2);
    if (loaded) return;

    // Read before taking the lock: the file reader may take locks of its own.
    str text;
    if (services.get_file_text) text = services.get_file_text(str("timezones.xml"));
    str problem = text.empty() ? str("it is missing or empty") : xml_document_problem(text);
    if (problem.empty()) {
        xml_node file_root(text, 1);
        if (file_root.name() != "timezones")
            problem = str("its root element is <%s>, not <timezones>", format_arg_str(file_root.name()));
    }
    if (!problem.empty()) {
        log_message(log_category::general, 1, "The time zone file timezones.xml cannot be used (%s); %s",
                    format_arg_str(problem),
                    format_arg_cstr(built_in.empty() ? "only GMT is known" : "the built-in zones are used"));
        text = built_in;
    }
    read_time_zone_text(text);
}

void reset_time_zones_for_test() {
    timezone_lock.lock("reset_time_zones_for_test", 1);
    // This also restores the dictionary name and frees the old zones, so pointers to zones and
    // references to day marks taken earlier are dead afterwards.
    table() = zone_table();
    timezone_lock.unlock("reset_time_zones_for_test", 2);
}

void read_time_zone_text(const str& text) {
    xml_node root(text, 1);
    if (root.name() != "timezones") return;

    str names;
    timezone_lock.lock("load_time_zones", 3);
    str dictionary = root.attribute(str("dict"));
    if (!dictionary.empty()) table().dictionary = dictionary;
    str buffer = root.content();
    while (!buffer.empty()) {
        xml_node entry(xml_next_element(buffer), 0);
        if (entry.name() != "zone") continue;
        str name = entry.attribute(str("name"));
        if (name.empty()) continue;
        // Creates the zone when the name is new. read_zone writes straight into the table's entry,
        // which is why the lock covers the whole loop.
        read_zone(entry, table().zones[name]);
        names += ' ';
        names += name;
    }
    timezone_lock.unlock("load_time_zones", 4);

    // Logged after the unlock because code holding timezone_lock takes no other lock.
    if (!names.empty()) log_message(log_category::general, 7, "Found time zones%s", format_arg_str(names));
}

// For a period from the last Sunday of March to the last Sunday of October, 2024 gives '0' for
// days 0 to 89, '2' for 90, '1' for 91 to 299, '3' for 300 and '0' for 301 to 365. Without a
// daylight-saving offset the rules are not evaluated.
const str& dst_year_days(time_zone& zone, int32_t year) {
    timezone_lock.must_own("dst_year_days", 1);
    auto it = zone.years.find(year);
    if (it != zone.years.end()) return it->second;

    int length = is_leap(year) ? 366 : 365;
    str marks('0', length);
    if (zone.dst_offset != 0) {
        char* m = marks.c_str_writable();
        if (zone.start.month > zone.stop.month) {
            // The period spans the new year.
            for (int d = 0; d < length; ++d) m[d] = '1';
        }
        int start = rule_day(year, zone.start);
        if (start < 0) start = 0;
        m[start] = '2';
        for (int d = start + 1; d < length; ++d) m[d] = '1';
        int stop = rule_day(year, zone.stop);
        // A stop rule that selects no day falls on the start day, whose '2' becomes '3'. A start
        // rule that selects none has already become 1 January.
        if (stop < 0) stop = start;
        m[stop] = '3';
        // Halting at the '2' matters when the period spans the new year: with a stop in April and
        // a start in October, only the days between them turn to '0', and the marks from October
        // on survive.
        for (int d = stop + 1; d < length && m[d] != '2'; ++d) m[d] = '0';
    }
    return zone.years.emplace(year, marks).first->second;
}

local_time get_localtime_in_zone(uint32_t time, time_zone& zone) {
    timezone_lock.must_own("get_localtime_in_zone", 1);
    local_time r;
    // Addition modulo 2^32 also applies offsets west of Greenwich: 20000 with -18000 gives 2000. A
    // sum below zero wraps to the far end of the range.
    uint32_t s = time + static_cast<uint32_t>(zone.gmt_offset);
    r.utc_offset = zone.gmt_offset;
    int64_t days = s / day_seconds;
    int64_t seconds = s % day_seconds;
    civil_date date = civil_from_days(days);
    if (zone.dst_offset != 0) {
        int64_t day_of_year = days - days_from_civil(date.year, 1, 1);
        if (dst_in_effect(day_mark(zone, date.year, day_of_year), seconds, zone)) {
            seconds += zone.dst_offset;
            r.utc_offset = static_cast<int32_t>(static_cast<int64_t>(r.utc_offset) + zone.dst_offset);
            // Daylight-saving time may move the wall clock into the next
            // (or, for a negative offset, the previous) day.
            int64_t carry = floor_div(seconds, day_seconds);
            if (carry != 0) {
                days += carry;
                seconds -= carry * day_seconds;
                date = civil_from_days(days);
            }
        }
    }
    r.year = static_cast<int32_t>(date.year);
    r.month = date.month;
    r.day = date.day;
    r.weekday = weekday_of(days);
    // 1 January 1970 was a Thursday, hence the 4: Saturday, day 2, gives 6 / 7 = 0 and Sunday, day
    // 3, gives 7 / 7 = 1.
    r.week = static_cast<int32_t>(floor_div(days + 4, 7));
    r.hour = static_cast<int32_t>(seconds / 3600);
    r.minute = static_cast<int32_t>(seconds % 3600 / 60);
    r.second = static_cast<int32_t>(seconds % 60);
    return r;
}

local_time get_localtime_nolock(uint32_t time, const str& zone_name) {
    timezone_lock.must_own("get_localtime_nolock", 1);
    time_zone* zone = find_zone_nolock(zone_name);
    return zone ? get_localtime_in_zone(time, *zone) : local_time();
}

local_time get_localtime3(uint32_t time, const str& zone_name) {
    timezone_lock.lock("get_localtime3", 1);
    local_time r = get_localtime_nolock(time, zone_name);
    timezone_lock.unlock("get_localtime3", 2);
    return r;
}

uint32_t get_time(const str& zone_name, int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute,
                  int32_t second) {
    timezone_lock.must_not_own("get_time", 1);
    if (year < 2000 || year > 2099 || month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 ||
        minute < 0 || minute > 59 || second < 0 || second > 59)
        return 0;
    int64_t day_of_year = days_from_civil(year, month, 1) - days_from_civil(year, 1, 1) + day - 1;
    int64_t wall = hour * 3600 + minute * 60 + second;
    int64_t t = (days_from_civil(year, 1, 1) + day_of_year) * day_seconds + wall;

    timezone_lock.lock("get_time", 2);
    auto& zones = table().zones;
    // Looked up directly, without the GMT fallback of find_zone_nolock: with an unknown name the
    // wall clock is read as UTC.
    auto it = zones.find(zone_name);
    if (it != zones.end()) {
        time_zone& zone = it->second;
        t -= zone.gmt_offset;
        // The mark is that of the local date. With both offsets 3600 and daylight-saving time in
        // effect, noon loses 7200 seconds in all and is 10:00 UTC.
        if (zone.dst_offset != 0 && dst_in_effect(day_mark(zone, year, day_of_year), wall, zone)) t -= zone.dst_offset;
    }
    timezone_lock.unlock("get_time", 3);
    // The last second of 2099 in UTC, 4102444799, still fits in 32 unsigned bits.
    return static_cast<uint32_t>(t);
}

// The two calls take timezone_lock separately, since get_time must not be entered with it held.
// The seconds are widened to 64 bits first because a 32-bit product would overflow.
uint64_t local_day_start(uint32_t time, const str& zone_name, int32_t& year, int32_t& month, int32_t& day) {
    local_time lt = get_localtime3(time, zone_name);
    year = lt.year;
    month = lt.month;
    day = lt.day;
    // Seconds to milliseconds (the service flags' seconds_to_ms).
    return static_cast<uint64_t>(get_time(zone_name, year, month, day, 0, 0, 0)) * 1000;
}

str system_timezone() { return read_time_zone_setting(str("timezone")); }

str domain_timezone(int32_t domain) {
    if (domain != 0 && services.table_cell) {
        str tz = services.table_cell(str("domains"), domain, str("tz"));
        if (!tz.empty()) return tz;
    }
    return system_timezone();
}

// Falls back step by step: extension, domain, system. Without the account_domain service the
// domain counts as 0, which leads straight to the system setting.
str extension_timezone(int32_t account) {
    if (account != 0 && services.get_account_setting) {
        str tz = services.get_account_setting(account, str("tz"));
        if (!tz.empty()) return tz;
    }
    return domain_timezone(services.account_domain ? services.account_domain(account) : 0);
}

// The type in the users row names the table and the id the row that holds the zone: type
// extensions with id 40 reads row 40 of extensions. Other types use the domain's zone.
str account_timezone_in_domain(int32_t domain, int32_t account) {
    if (account != 0 && services.table_cell) {
        str type = services.table_cell(str("users"), account, str("type"));
        int32_t id = services.table_cell(str("users"), account, str("id")).to_int();
        if (type == "srvflags" || type == "extensions") {
            str tz = services.table_cell(type, id, str("tz"));
            if (!tz.empty()) return tz;
        }
    }
    return domain_timezone(domain);
}

str account_timezone(int32_t account) {
    return account_timezone_in_domain(services.account_domain ? services.account_domain(account) : 0, account);
}

// The setters only store pointers. Null takes a service out again, since the functions above test
// each pointer before calling it.
void set_time_zone_settings(bool (*read_setting)(const str& name, str& value),
                            str (*own_address)(const str& device_address, bool brackets)) {
    services.read_setting = read_setting;
    services.own_address = own_address;
}

void set_time_zone_table_reader(str (*cell)(const str& table, int32_t id, const str& column)) {
    services.table_cell = cell;
}

void set_time_zone_account_setting(str (*get_account_setting)(int32_t account, const str& column)) {
    services.get_account_setting = get_account_setting;
}

void set_time_zone_account_domain(int32_t (*account_domain)(int32_t account)) {
    services.account_domain = account_domain;
}

void set_time_zone_web_files(str (*get_file_text)(const str& name)) { services.get_file_text = get_file_text; }

void set_time_zone_web_pages(str (*translate_text)(const str& file, const str& key, const str& language),
                             str (*strip_file_extension)(const str& name),
                             str (*get_session_table_value)(const http_session* session, const str& reference)) {
    services.translate_text = translate_text;
    services.strip_file_extension = strip_file_extension;
    services.get_session_table_value = get_session_table_value;
}
