// Time zones and local time: the zone file, the yearly day marks, the
// conversions against glibc's tz database, and the zone lookups.
#include "core/time_zone.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "core/date_text.h"
#include "core/file.h"
#include "core/log.h"
#include "str_test_util.h"

namespace {

str read_zone_file(const str& name) { return read_file(name, true); }

// Writes the file, lets the loader read it and loads it.
void load(const std::string& xml) {
    write_file(to_str(xml), str("timezones.xml"));
    set_time_zone_web_files(read_zone_file);
    reset_time_zones_for_test();
    load_time_zones();
}

std::string zone_xml(const char* name, int gmt, int dst, const char* start, const char* stop) {
    // start and stop: "month day_of_week week time" or "month =day time".
    auto rule = [](const char* word, const char* spec) {
        char a[8], b[8], c[8], d[8];
        std::string s;
        if (sscanf(spec, "%7s =%7s %7s", a, b, c) == 3) {
            s += std::string("<dst_") + word + "_month>" + a + "</dst_" + word + "_month>";
            s += std::string("<dst_") + word + "_day>" + b + "</dst_" + word + "_day>";
            s += std::string("<dst_") + word + "_time>" + c + "</dst_" + word + "_time>";
        } else if (sscanf(spec, "%7s %7s %7s %7s", a, b, c, d) == 4) {
            s += std::string("<dst_") + word + "_month>" + a + "</dst_" + word + "_month>";
            s += std::string("<dst_") + word + "_day_of_week>" + b + "</dst_" + word + "_day_of_week>";
            s += std::string("<dst_") + word + "_week_of_month>" + c + "</dst_" + word + "_week_of_month>";
            s += std::string("<dst_") + word + "_time>" + d + "</dst_" + word + "_time>";
        }
        return s;
    };
    return std::string("<zone name=\"") + name + "\"><gmt_offset>" + std::to_string(gmt) + "</gmt_offset><dst_offset>" +
           std::to_string(dst) + "</dst_offset>" + rule("start", start) + rule("stop", stop) + "</zone>\n";
}

// Today's rules of three zones with daylight-saving time, as the tz
// database has them since the years given in `rule_zones`.
std::string three_zones() {
    return zone_xml("Europe/Berlin", 3600, 3600, "3 1 last 2:00", "10 1 last 3:00") +
           zone_xml("America/New_York", -18000, 3600, "3 1 2 2:00", "11 1 1 2:00") +
           zone_xml("Australia/Sydney", 36000, 3600, "10 1 1 2:00", "4 1 1 3:00");
}

struct rule_zone {
    const char* name;
    int first_year;  // the first year of today's rules
};
const rule_zone rule_zones[] = {{"Europe/Berlin", 1996}, {"America/New_York", 2007}, {"Australia/Sydney", 2008}};

std::string wrap(const std::string& zones) {
    return "<?xml version=\"1.0\"?>\n<timezones>\n" + zones + "</timezones>\n";
}

time_t utc(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
    tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return timegm(&t);
}

void use_host_zone(const char* name) {
    setenv("TZ", name, 1);
    tzset();
}

std::string describe(const local_time& t) {
    char buf[128];
    snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d wd %d week %d off %d", t.year, t.month, t.day, t.hour,
             t.minute, t.second, t.weekday, t.week, t.utc_offset);
    return buf;
}

// glibc's local time of t in the TZ zone, in the same fields.
local_time host_local(time_t t) {
    tm h{};
    localtime_r(&t, &h);
    local_time r;
    r.utc_offset = static_cast<int32_t>(h.tm_gmtoff);
    r.year = h.tm_year + 1900;
    r.weekday = h.tm_wday;
    r.month = h.tm_mon + 1;
    r.day = h.tm_mday;
    r.hour = h.tm_hour;
    r.minute = h.tm_min;
    r.second = h.tm_sec;
    long long days = (static_cast<long long>(t) + h.tm_gmtoff) / 86400;
    r.week = static_cast<int32_t>((days + 4) / 7);
    return r;
}

bool same(const local_time& a, const local_time& b) {
    return a.utc_offset == b.utc_offset && a.year == b.year && a.weekday == b.weekday && a.month == b.month &&
           a.day == b.day && a.hour == b.hour && a.minute == b.minute && a.second == b.second && a.week == b.week;
}

bool same_wall(const local_time& a, const local_time& b) {
    return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour && a.minute == b.minute &&
           a.second == b.second;
}

}  // namespace

// The conversion equals glibc's for every sampled time from the year the
// zone's rules began to the end of 2099, and for the seconds around every
// change of offset.
TEST(time_zone, local_time_equals_glibc) {
    load(wrap(three_zones()));
    const time_t end = utc(2099, 12, 31);
    std::mt19937 rng(20240331);
    for (const rule_zone& z : rule_zones) {
        SCOPED_TRACE(z.name);
        use_host_zone(z.name);
        str name(z.name);
        int mismatches = 0, changes = 0;
        auto check = [&](time_t t) {
            local_time ours = get_localtime3(static_cast<uint32_t>(t), name);
            local_time host = host_local(t);
            if (!same(ours, host) && ++mismatches <= 5)
                ADD_FAILURE() << "t=" << t << " ours " << describe(ours) << " glibc " << describe(host);
        };
        // Random seconds in steps of about two hours, and the changes of
        // offset found between steps of six hours, each to the second.
        for (time_t t = utc(z.first_year, 1, 1); t < end; t += 6000 + rng() % 2400) check(t);
        for (time_t t = utc(z.first_year, 1, 1); t + 21600 < end; t += 21600) {
            if (host_local(t).utc_offset == host_local(t + 21600).utc_offset) continue;
            time_t lo = t, hi = t + 21600;  // offset(lo) != offset(hi)
            while (hi - lo > 1) {
                time_t mid = lo + (hi - lo) / 2;
                (host_local(mid).utc_offset == host_local(lo).utc_offset ? lo : hi) = mid;
            }
            ++changes;
            for (time_t d : {-3601, -3600, -1801, -2, -1, 0, 1, 2, 1799, 3599, 3600}) check(hi + d);
        }
        EXPECT_EQ(mismatches, 0);
        EXPECT_GE(changes, 2 * (2099 - z.first_year));
    }
}

// get_time is the inverse of the conversion and equals mktime for every
// local time that a change neither skips nor repeats.
TEST(time_zone, get_time_equals_mktime) {
    load(wrap(three_zones()));
    const time_t end = utc(2099, 12, 31);
    std::mt19937 rng(77);
    for (const rule_zone& z : rule_zones) {
        SCOPED_TRACE(z.name);
        use_host_zone(z.name);
        str name(z.name);
        int mismatches = 0, checked = 0, repeated = 0;
        for (time_t t = utc(z.first_year < 2000 ? 2000 : z.first_year, 1, 2); t < end; t += 20000 + rng() % 10000) {
            local_time w = host_local(t);
            if (same_wall(w, host_local(t - 3600)) || same_wall(w, host_local(t + 3600))) {
                ++repeated;
                continue;
            }
            tm h{};
            localtime_r(&t, &h);
            h.tm_isdst = -1;
            time_t expected = mktime(&h);
            uint32_t ours = get_time(name, w.year, w.month, w.day, w.hour, w.minute, w.second);
            ++checked;
            if ((ours != static_cast<uint32_t>(t) || expected != t) && ++mismatches <= 5)
                ADD_FAILURE() << "wall " << describe(w) << " get_time " << ours << " mktime " << expected;
        }
        EXPECT_EQ(mismatches, 0);
        EXPECT_GT(checked, 100000);
        EXPECT_GT(repeated, 0);
    }
}

// Around the changes of a European-style rule: 01:59:59 standard time on the
// start day has no DST, 02:00:00 has it (shown as 03:00:00); on the stop day
// 01:59:59 standard time (02:59:59 DST) still has it, 02:00:00 has not.
TEST(time_zone, change_hours) {
    load(wrap(zone_xml("Rule", 0, 3600, "3 1 last 2:00", "10 1 last 3:00")));
    str z("Rule");
    struct {
        time_t t;
        int hour, minute, second, offset;
    } cases[] = {
        {utc(2024, 3, 31, 1, 59, 59), 1, 59, 59, 0},     {utc(2024, 3, 31, 2, 0, 0), 3, 0, 0, 3600},
        {utc(2024, 10, 27, 1, 59, 59), 2, 59, 59, 3600}, {utc(2024, 10, 27, 2, 0, 0), 2, 0, 0, 0},
        {utc(2024, 3, 30, 12, 0, 0), 12, 0, 0, 0},       {utc(2024, 7, 1, 12, 0, 0), 13, 0, 0, 3600},
    };
    for (const auto& c : cases) {
        local_time t = get_localtime3(static_cast<uint32_t>(c.t), z);
        EXPECT_EQ(t.hour, c.hour) << c.t;
        EXPECT_EQ(t.minute, c.minute) << c.t;
        EXPECT_EQ(t.second, c.second) << c.t;
        EXPECT_EQ(t.utc_offset, c.offset) << c.t;
    }
    // The repeated hour reads as standard time; the skipped hour as DST.
    EXPECT_EQ(get_time(z, 2024, 10, 27, 2, 30, 0), static_cast<uint32_t>(utc(2024, 10, 27, 2, 30, 0)));
    EXPECT_EQ(get_time(z, 2024, 10, 27, 1, 30, 0), static_cast<uint32_t>(utc(2024, 10, 27, 0, 30, 0)));
    EXPECT_EQ(get_time(z, 2024, 3, 31, 3, 0, 0), static_cast<uint32_t>(utc(2024, 3, 31, 2, 0, 0)));
}

// The day marks of a year for the kinds of rules.
TEST(time_zone, day_marks) {
    load(wrap(zone_xml("North", 0, 3600, "3 1 last 2:00", "10 1 last 3:00") +
              zone_xml("South", 0, 3600, "10 1 1 2:00", "4 1 1 3:00") +
              zone_xml("Fixed", 0, 3600, "4 =15 2:00", "9 =15 3:00") +
              zone_xml("Fifth", 0, 3600, "2 1 5 2:00", "11 1 9 3:00") +
              zone_xml("Off", 0, 0, "3 1 last 2:00", "10 1 last 3:00")));
    auto marks = [](const char* zone, int year) {
        timezone_lock.lock("test", 1);
        std::string m = to_std(dst_year_days(time_zone_table()[str(zone)], year));
        timezone_lock.unlock("test", 2);
        return m;
    };
    auto day = [](int year, int month, int d) {
        return static_cast<size_t>((utc(year, month, d) - utc(year, 1, 1)) / 86400);
    };
    // 2024 is a leap year: 31 March and 27 October are the last Sundays.
    std::string north = marks("North", 2024);
    ASSERT_EQ(north.size(), 366u);
    EXPECT_EQ(north, std::string(day(2024, 3, 31), '0') + "2" +
                         std::string(day(2024, 10, 27) - day(2024, 3, 31) - 1, '1') + "3" +
                         std::string(366 - day(2024, 10, 27) - 1, '0'));
    // The southern period spans the new year: DST until 7 April, again from
    // 6 October.
    std::string south = marks("South", 2024);
    EXPECT_EQ(south, std::string(day(2024, 4, 7), '1') + "3" +
                         std::string(day(2024, 10, 6) - day(2024, 4, 7) - 1, '0') + "2" +
                         std::string(366 - day(2024, 10, 6) - 1, '1'));
    std::string fixed = marks("Fixed", 2023);
    ASSERT_EQ(fixed.size(), 365u);
    EXPECT_EQ(fixed[day(2023, 4, 15)], '2');
    EXPECT_EQ(fixed[day(2023, 4, 14)], '0');
    EXPECT_EQ(fixed[day(2023, 9, 15)], '3');
    // February 2023 has four Sundays: week 5 selects the fourth (26th);
    // week 9 the last Sunday of November (26th).
    std::string fifth = marks("Fifth", 2023);
    EXPECT_EQ(fifth[day(2023, 2, 26)], '2');
    EXPECT_EQ(fifth[day(2023, 11, 26)], '3');
    EXPECT_EQ(marks("Off", 2024), std::string(366, '0'));
    // A zone without DST offset never applies DST, whatever its rules.
    local_time t = get_localtime3(static_cast<uint32_t>(utc(2024, 7, 1, 12)), str("Off"));
    EXPECT_EQ(t.hour, 12);
    EXPECT_EQ(t.utc_offset, 0);
    EXPECT_EQ(get_time(str("Off"), 2024, 7, 1, 12, 0, 0), static_cast<uint32_t>(utc(2024, 7, 1, 12)));
}

// DST that moves the wall clock past midnight moves the date, the weekday
// and the week; on 31 December into the next year.
TEST(time_zone, dst_past_midnight) {
    load(wrap(zone_xml("Always", 0, 3600, "1 =1 0:00", "12 =31 25:00")));
    local_time t = get_localtime3(static_cast<uint32_t>(utc(2023, 12, 31, 23, 30)), str("Always"));
    EXPECT_EQ(describe(t), "2024-01-01 00:30:00 wd 1 week 2818 off 3600");
    // Saturday 23:30 becomes Sunday 00:30, the first day of the next week.
    local_time s = get_localtime3(static_cast<uint32_t>(utc(2024, 6, 1, 23, 30)), str("Always"));
    local_time g = get_localtime3(static_cast<uint32_t>(utc(2024, 6, 1, 23, 30)), str("GMT"));
    EXPECT_EQ(g.weekday, 6);
    EXPECT_EQ(s.weekday, 0);
    EXPECT_EQ(s.week, g.week + 1);
    EXPECT_EQ(s.day, 2);
}

TEST(time_zone, epoch_weeks_and_unknown_zones) {
    load(wrap(three_zones()));
    local_time t = get_localtime3(0, str("GMT"));
    EXPECT_EQ(describe(t), "1970-01-01 00:00:00 wd 4 week 0 off 0");
    EXPECT_EQ(get_localtime3(259200, str("GMT")).week, 1);
    EXPECT_EQ(get_localtime3(259199, str("GMT")).week, 0);
    for (uint32_t time : {0u, 1700000000u, 4102444799u})
        EXPECT_EQ(describe(get_localtime3(time, str("Mars/Olympus"))), describe(get_localtime3(time, str("GMT"))));
    // get_time adds no offset for an unknown zone.
    EXPECT_EQ(get_time(str("Mars/Olympus"), 2024, 7, 1, 12, 0, 0), static_cast<uint32_t>(utc(2024, 7, 1, 12)));
}

TEST(time_zone, get_time_range) {
    load(wrap(three_zones()));
    str z("Europe/Berlin");
    EXPECT_EQ(get_time(z, 2000, 3, 1, 0, 0, 0) - get_time(z, 2000, 2, 29, 0, 0, 0), 86400u);
    // 31 February counts on into March.
    EXPECT_EQ(get_time(z, 2023, 2, 31, 0, 0, 0), get_time(z, 2023, 3, 3, 0, 0, 0));
    EXPECT_EQ(get_time(z, 2099, 12, 31, 23, 59, 59), static_cast<uint32_t>(utc(2099, 12, 31, 22, 59, 59)));
    struct {
        int y, mo, d, h, mi, s;
    } refused[] = {{1999, 12, 31, 0, 0, 0}, {2100, 1, 1, 0, 0, 0},  {2024, 13, 1, 0, 0, 0}, {2024, 0, 1, 0, 0, 0},
                   {2024, 1, 0, 0, 0, 0},   {2024, 1, 32, 0, 0, 0}, {2024, 1, 1, 24, 0, 0}, {2024, 1, 1, -1, 0, 0},
                   {2024, 1, 1, 0, 60, 0},  {2024, 1, 1, 0, 0, 60}, {2024, 1, 1, 0, 0, -1}};
    for (const auto& r : refused) EXPECT_EQ(get_time(z, r.y, r.mo, r.d, r.h, r.mi, r.s), 0u) << r.y << "-" << r.mo;
}

TEST(time_zone, local_day_start) {
    load(wrap(three_zones()));
    int32_t y = 0, m = 0, d = 0;
    // 1 July 2024 00:30 in Sydney is 30 June 14:30 UTC.
    uint64_t ms = local_day_start(static_cast<uint32_t>(utc(2024, 6, 30, 14, 30)), str("Australia/Sydney"), y, m, d);
    EXPECT_EQ(y, 2024);
    EXPECT_EQ(m, 7);
    EXPECT_EQ(d, 1);
    EXPECT_EQ(ms, static_cast<uint64_t>(utc(2024, 6, 30, 14, 0)) * 1000);
    EXPECT_EQ(local_day_start(1000, str("GMT"), y, m, d), 0u);  // 1970 is outside get_time's years
    EXPECT_EQ(y, 1970);
}

// The file: a byte-order mark, entities, signs and blanks in numbers,
// "last" in any case, later entries updating earlier ones element by
// element, properties, the dictionary attribute, and the log line.
TEST(time_zone, zone_file) {
    logging_active = true;
    set_log_level(log_category::general, str("7"));
    set_log_length(-1);
    load(
        "\xEF\xBB\xBF<?xml version=\"1.0\"?><timezones dict=\"zones.xml\">"
        "<zone name=\"B\"><gmt_offset> +3600</gmt_offset><description>Bee &amp; co</description>"
        "<dst_offset>3600x</dst_offset><dst_start_month>3</dst_start_month>"
        "<dst_start_day_of_week>1</dst_start_day_of_week><dst_start_week_of_month>LaSt</dst_start_week_of_month>"
        "<dst_start_time>2:30</dst_start_time><dst_stop_month>10</dst_stop_month>"
        "<dst_stop_day_of_week>1</dst_stop_day_of_week><dst_stop_week_of_month>last</dst_stop_week_of_month>"
        "<dst_stop_time>3</dst_stop_time></zone>"
        "<other name=\"X\"/><zone><gmt_offset>5</gmt_offset></zone>"
        "<zone name=\"A\"><gmt_offset>-&#55;</gmt_offset><gmt_offset>-19800</gmt_offset><vendor>v</vendor></zone>"
        "<zone name=\"B\"><dst_offset>1800</dst_offset></zone>"
        "<zone name=\"GMT\"><gmt_offset>60</gmt_offset></zone>"
        "</timezones>");
    timezone_lock.lock("test", 1);
    auto& zones = time_zone_table();
    EXPECT_EQ(zones.size(), 3u);
    const time_zone& b = zones[str("B")];
    EXPECT_EQ(b.gmt_offset, 3600);
    EXPECT_EQ(b.dst_offset, 1800);
    EXPECT_EQ(b.start.week_of_month, 9);
    EXPECT_EQ(b.start.time, 9000);
    EXPECT_EQ(b.stop.time, 10800);
    EXPECT_EQ(b.stop.week_of_month, 9);
    EXPECT_EQ(b.properties.at(str("description")), str("Bee & co"));
    EXPECT_EQ(zones[str("A")].gmt_offset, -19800);
    EXPECT_EQ(zones[str("A")].properties.at(str("vendor")), str("v"));
    EXPECT_EQ(zones[str("GMT")].gmt_offset, 60);
    EXPECT_EQ(time_zone_dictionary(), str("zones.xml"));
    timezone_lock.unlock("test", 2);

    std::vector<std::string> texts;
    log_lock.lock("test", 1);
    for (const log_entry& e : global_log().entries) texts.push_back(to_std(e.text));
    log_lock.unlock("test", 2);
    EXPECT_EQ(texts, std::vector<std::string>{"Found time zones B A B GMT"});

    // A second load reads nothing.
    write_file(str("<timezones><zone name=\"C\"/></timezones>"), str("timezones.xml"));
    load_time_zones();
    timezone_lock.lock("test", 3);
    EXPECT_EQ(time_zone_table().count(str("C")), 0u);
    timezone_lock.unlock("test", 4);
}

TEST(time_zone, missing_or_foreign_file_leaves_gmt) {
    struct {
        const char* text;
        size_t zones;
    } cases[] = {{"", 1},
                 {"<zones><zone name=\"A\"/></zones>", 1},
                 {"<<<>>>", 1},
                 {"<timezones dict=\"\"><zone name=\"\"/></timezones>", 1},
                 {"<timezones><zone name=\"A\"/></timezones>", 2}};
    for (const auto& c : cases) {
        const char* text = c.text;
        SCOPED_TRACE(text);
        // Each file in a fresh table: the loader runs once per process, so
        // the check forks.
        pid_t pid = fork();
        if (pid == 0) {
            load(text);
            timezone_lock.lock("test", 1);
            size_t n = time_zone_table().size();
            bool gmt = time_zone_table().count(str("GMT")) == 1;
            timezone_lock.unlock("test", 2);
            _exit(n == c.zones && gmt ? 0 : 1);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
}

// Before the file is read the table already holds GMT, so the GMT texts
// (HTTP dates) are right from the start.
TEST(time_zone, gmt_before_load) {
    reset_time_zones_for_test();
    EXPECT_EQ(describe(get_localtime3(784111777, str())), "1994-11-06 08:49:37 wd 0 week 1297 off 0");
}

namespace {
str cell(const str& table, int32_t id, const str& column) {
    std::string key = to_std(table) + "/" + std::to_string(id) + "/" + to_std(column);
    if (key == "domains/4/tz") return str("Europe/Berlin");
    if (key == "users/10/type") return str("extensions");
    if (key == "users/10/id") return str("3");
    if (key == "extensions/3/tz") return str("America/New_York");
    if (key == "users/11/type") return str("srvflags");
    if (key == "users/11/id") return str("8");
    if (key == "srvflags/8/tz") return str("Australia/Sydney");
    if (key == "users/12/type") return str("acds");
    if (key == "users/12/id") return str("1");
    if (key == "acds/1/tz") return str("Asia/Tokyo");
    if (key == "users/13/type") return str("extensions");
    if (key == "users/13/id") return str("5");
    return str();
}
bool setting(const str& name, str& value) {
    if (name != "timezone") return false;
    value = str("UTC");
    return true;
}
str account_setting(int32_t account, const str& column) {
    return account == 10 && column == "tz" ? str("America/Chicago") : str();
}
int32_t domain_of(int32_t account) { return account >= 10 ? 4 : 0; }
}  // namespace

TEST(time_zone, lookups_fall_back_account_domain_system) {
    EXPECT_EQ(system_timezone(), str());  // nothing installed: no zone
    EXPECT_EQ(account_timezone(10), str());
    set_time_zone_settings(setting, nullptr);
    set_time_zone_table_reader(cell);
    set_time_zone_account_setting(account_setting);
    set_time_zone_account_domain(domain_of);
    EXPECT_EQ(system_timezone(), str("UTC"));
    EXPECT_EQ(domain_timezone(0), str("UTC"));
    EXPECT_EQ(domain_timezone(4), str("Europe/Berlin"));
    EXPECT_EQ(domain_timezone(5), str("UTC"));
    EXPECT_EQ(extension_timezone(10), str("America/Chicago"));
    EXPECT_EQ(extension_timezone(13), str("Europe/Berlin"));
    EXPECT_EQ(extension_timezone(0), str("UTC"));
    EXPECT_EQ(account_timezone(10), str("America/New_York"));
    EXPECT_EQ(account_timezone(11), str("Australia/Sydney"));
    EXPECT_EQ(account_timezone(12), str("Europe/Berlin"));  // only service flags and extensions have a zone
    EXPECT_EQ(account_timezone(13), str("Europe/Berlin"));
    EXPECT_EQ(account_timezone(0), str("UTC"));
    EXPECT_EQ(account_timezone_in_domain(5, 13), str("UTC"));
}

// Values a damaged or hostile file may hold give odd times, never a crash,
// an overflow (the sanitizer build traps on signed overflow) or a field out
// of its range; the rules with impossible days fall back as documented.
TEST(time_zone, odd_values_stay_in_range) {
    const char* numbers[] = {"2147483647", "-2147483648", "0", "-1", "13", "99999", "-86400", "x"};
    const char* times[] = {"2147483647:59", "-2147483648:0", "24:00", "-1:30", "", "::", "99:99"};
    std::string zones;
    std::mt19937 rng(3);
    auto pick = [&rng](const auto& list) { return std::string(list[rng() % std::size(list)]); };
    for (int i = 0; i < 60; ++i) {
        zones += "<zone name=\"Z" + std::to_string(i) + "\">";
        for (const char* e : {"gmt_offset", "dst_offset", "dst_start_month", "dst_start_day", "dst_start_day_of_week",
                              "dst_start_week_of_month", "dst_stop_month", "dst_stop_day", "dst_stop_day_of_week",
                              "dst_stop_week_of_month"})
            zones += std::string("<") + e + ">" + pick(numbers) + "</" + e + ">";
        zones += "<dst_start_time>" + pick(times) + "</dst_start_time><dst_stop_time>" + pick(times) +
                 "</dst_stop_time></zone>\n";
    }
    load(wrap(zones));
    for (int i = 0; i < 60; ++i) {
        str name(("Z" + std::to_string(i)).c_str());
        for (int k = 0; k < 200; ++k) {
            local_time t = get_localtime3(static_cast<uint32_t>(rng()), name);
            ASSERT_TRUE(t.month >= 1 && t.month <= 12 && t.day >= 1 && t.day <= 31 && t.hour >= 0 && t.hour <= 23 &&
                        t.minute >= 0 && t.minute <= 59 && t.second >= 0 && t.second <= 59 && t.weekday >= 0 &&
                        t.weekday <= 6)
                << to_std(name) << " " << describe(t);
        }
        for (int year : {2000, 2024, 2099})
            get_time(name, year, static_cast<int32_t>(rng() % 12 + 1), static_cast<int32_t>(rng() % 31 + 1), 12, 0, 0);
        for (const char* p : {"gmt-offset",
                              "gmt-offset4",
                              "gmt-offsetm",
                              "gmt-hourminute",
                              "utc-string",
                              "dst-fixed",
                              "dst-enabled",
                              "dst-offset",
                              "dst-offsetm",
                              "dst-start-month",
                              "dst-start-day",
                              "dst-start-day0",
                              "dst-start-dayp",
                              "dst-start-hour",
                              "dst-start-secs",
                              "dst-start-mins",
                              "dst-start-time",
                              "dst-start-wday",
                              "dst-start-wday0",
                              "dst-start-last",
                              "dst-start-week",
                              "dst-stop-wday0",
                              "dst-tuvo",
                              "zone-spa",
                              "dst-spa",
                              "dst-yealink-time-zone",
                              "dst-yealink-start-time",
                              "dst-yealink-stop-time",
                              "dst-yealink-offset",
                              "dst-enable",
                              "gmt-hour 2147483647",
                              "gmt-hour-m3",
                              "enum a b=c Z1=%41"})
            get_parameter(name, str(p), str("10.0.0.1"));
    }
}
