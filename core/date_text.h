// Date texts and time-zone parameters.
//
// The dates of e-mail (those of HTTP and SIP: http_date.h), date keys
// (YYYYMMDD), the zone lists of the web interface and the REST API, and the
// time-zone and daylight-saving values that desk-phone configuration
// templates ask for, each vendor in its own notation.  All build on time_zone.h.
//
// Locking: the date texts take `timezone_lock` only inside get_localtime3;
// the zone lists hold it for their whole walk (and call the translation
// service under it); the device parameters copy the zone under it and build
// their texts after releasing it.
#pragma once

#include <cstdint>
#include <map>

#include "core/str.h"

struct http_session;

// Day numbers are 1 = Sunday ... 7 = Saturday: "Sun" for any number that is
// no other day.  Months 1-12: "Dec" for any number that is no other month.
str weekday_name(int32_t day_number);
str month_name(int32_t month);

// In GMT: "Sun, 06 Nov 1994 08:49:37 -0000" (the Date header of e-mail).
str format_mail_date(uint32_t time);
// In the zone: "1994 11 06 09:49:37 1": year, two-digit month, day, hour,
// minute and second, and the day number.
str format_local_time(uint32_t time, const str& zone_name);
// In the zone: the date key "19941106".
str format_local_date(uint32_t time, const str& zone_name);
// The date key of the day before and after; a key that is not eight digits
// reads the digits its fixed positions hold (missing parts as 0).
str previous_date(const str& date_key);
str next_date(const str& date_key);

// A JSON array of every zone in name order: the names as strings for an
// empty language, else objects {"name":"display name"}, the display name
// translated ("timezones", the name in upper case) or else the zone's
// "description".
str get_timezone_list(const str& language);
// The options of a zone selection list as JSON objects joined by ","
// without brackets: the empty choice, then every zone with its translated
// name and current local time, the zone named by the current value of
// `value_name` (a system setting, or else a table reference of the web
// session) selected.
str get_json_timezone_options(const http_session* session, const str& value_name, const str& empty_label,
                              const str& language);

// The NTP server a device is told to use: this system's own address towards
// it when the system serves NTP ("ip_ntp_port" is an integer; ":port"
// unless it is 123), else the setting "ntp_host".
str ntp_server_for(const str& device_address);
// The zone's values for device templates: the texts (its properties and
// "server") and the numbers (offsets, rule fields and times).  A zone that
// is not in the table leaves both maps as they are.
void get_parameters(const str& zone_name, const str& device_address, std::map<str, str>& texts,
                    std::map<str, int32_t>& numbers);
// One value of the provisioning templates' "timezone" tag: the parameter
// text is a parameter name (compared in lower case) and its arguments;
// empty for a zone that is not in the table.
str get_parameter(const str& zone_name, const str& parameter, const str& device_address);
