// Time zones of the system's own table and the local time in them.
//
// Every date that the system shows, speaks, writes or sends for its domains
// and users is computed in a named zone of `time_zone_table`, read once at
// start from the data file "timezones.xml"; the host's tz database serves
// only the log's time stamps.  A zone is a fixed offset from UTC plus at most
// one yearly daylight-saving period, each end a rule such as "the last
// Sunday of March at 2:00".  A year's rules are evaluated once per zone into
// a text of day marks and cached, so a conversion is a table lookup, a few
// divisions and one character read.
//
// Range: times are unsigned 32-bit Unix seconds; conversions are exact for
// local dates from 1970 to 2099, and `get_time` accepts the years 2000-2099.
//
// Locking: `timezone_lock` (recursive) guards the table and the year caches.
// The conversions may be called from any thread and take it themselves,
// except the _nolock forms and `dst_year_days`, which need it held.  Code
// that holds it takes no other lock, and must not call `get_time`.
//
// The zone lookups (`system_timezone` ...) read settings and table rows
// through services of higher folders (settings registry, table database,
// accounts, web server), which those folders install at start-up with the
// set_time_zone_* functions below; a service that is not installed finds
// nothing.  They run in the control half.
#pragma once

#include <cstdint>
#include <map>

#include "core/named_mutex.h"
#include "core/str.h"

// One end of a daylight-saving period.
struct dst_rule {
    int32_t month = 0;          // 1-12
    int32_t day = 0;            // day of month; 0 or less selects the weekday rule
    int32_t day_of_week = 0;    // 1 = Sunday ... 7 = Saturday
    int32_t week_of_month = 0;  // 1-5, or 9 for the last
    int32_t time = 0;           // seconds after local midnight: standard time
                                // for a start, daylight-saving time for a stop
};

struct time_zone {
    int32_t gmt_offset = 0;  // seconds east of UTC of standard time
    int32_t dst_offset = 0;  // seconds added during daylight-saving time; 0: none
    dst_rule start;
    dst_rule stop;
    std::map<int32_t, str> years;   // day marks by year (dst_year_days)
    std::map<str, str> properties;  // every further element of the zone's entry
};

// A time broken down in a zone.
struct local_time {
    int32_t utc_offset = 0;  // seconds: GMT offset plus the DST offset in effect
    int32_t year = 0;
    int32_t weekday = 0;  // 0 = Sunday ... 6 = Saturday
    int32_t month = 0;    // 1-12
    int32_t day = 0;      // 1-31
    int32_t hour = 0;
    int32_t minute = 0;
    int32_t second = 0;
    // Whole weeks, each beginning on a Sunday, from the week of 1 January
    // 1970 (week 0) to the local date.
    int32_t week = 0;
};

extern named_mutex& timezone_lock;

// The zones by name (compared byte-wise); always holds "GMT".  Needs
// `timezone_lock`.
std::map<str, time_zone>& time_zone_table();
// The name of the zone names' translation file: "timezones.xml" unless the
// file's "dict" attribute names another.  Needs `timezone_lock`.
str time_zone_dictionary();

// Reads "timezones.xml" (through the web server's data-file reader) into the
// table; once per process, later calls return at once.  A file that is
// missing, empty, not one whole XML document or of another root element
// than "timezones" is logged (GENERAL, level 1) with what is wrong, and the
// zones of `built_in` (the program's own file) are read instead; without
// them only "GMT" is known.
void load_time_zones(const str& built_in = str());
// Forgets every zone but "GMT" and that the file was read, as a new process
// has them; for tests, which run many cases in one process.
void reset_time_zones_for_test();
// The reading of load_time_zones for a zone file's text that is at hand:
// every "zone" entry of a "timezones" root replaces the zone of its name
// (the text is not checked first).  Takes `timezone_lock`.
void read_time_zone_text(const str& text);

// The time in the zone; a zone that is not in the table converts as GMT.
local_time get_localtime3(uint32_t time, const str& zone_name);
local_time get_localtime_nolock(uint32_t time, const str& zone_name);
// The same for a zone the caller already holds, under `timezone_lock`.
local_time get_localtime_in_zone(uint32_t time, time_zone& zone);
// The Unix time of a local wall-clock time: 0 for a year outside 2000-2099,
// a month outside 1-12, a day outside 1-31 (not checked against the month:
// 31 February counts on into March), an hour outside 0-23, a minute or
// second outside 0-59.  A zone that is not in the table adds no offset.  A
// wall-clock time in the hour repeated at the end of daylight-saving time is
// read as standard time.  Must not be called with `timezone_lock` held.
uint32_t get_time(const str& zone_name, int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute,
                  int32_t second);
// Milliseconds since 1970 of 00:00:00 of the local day that holds the time,
// with that day's date; 0 when the date is outside get_time's range.
uint64_t local_day_start(uint32_t time, const str& zone_name, int32_t& year, int32_t& month, int32_t& day);

// The day marks of a year, one character per day: '0' standard time all
// day, '1' daylight-saving time all day, '2' daylight-saving time from the
// start time on, '3' daylight-saving time until the stop time.  Built once
// per zone and year; the reference stays valid while the zone lives (for
// good).  Needs `timezone_lock`.
const str& dst_year_days(time_zone& zone, int32_t year);

// The zone that applies: the system setting "timezone"; a domain's (column
// "tz" of its "domains" row) else the system's; an extension's (its account
// setting "tz") else its domain's; an account's (its own "srvflags" or
// "extensions" row) else the domain's.
str system_timezone();
str domain_timezone(int32_t domain);
str extension_timezone(int32_t account);
str account_timezone(int32_t account);
str account_timezone_in_domain(int32_t domain, int32_t account);

// Services of higher folders, installed once at start-up before the threads
// start.
struct http_session;
// Settings registry: the value of the named system setting (false when no
// setting has that name) and this system's own address towards a device
// address (the text of the local address, an IPv6 address in brackets when
// asked; empty when there is no route).
void set_time_zone_settings(bool (*read_setting)(const str& name, str& value),
                            str (*own_address)(const str& device_address, bool brackets));
// Table database: a cell of a row; empty when there is none.
void set_time_zone_table_reader(str (*cell)(const str& table, int32_t id, const str& column));
// Accounts: an account's setting with the fallback to its domain and type.
void set_time_zone_account_setting(str (*get_account_setting)(int32_t account, const str& column));
// Trunks and dial plans: an account's domain.
void set_time_zone_account_domain(int32_t (*account_domain)(int32_t account));
// Web server: a data file of the working directory.
void set_time_zone_web_files(str (*get_file_text)(const str& name));
// Web interface: translations, file-name stems and session table values.
void set_time_zone_web_pages(str (*translate_text)(const str& file, const str& key, const str& language),
                             str (*strip_file_extension)(const str& name),
                             str (*get_session_table_value)(const http_session* session, const str& reference));
