// Call data as people read it: the parties of a call in e-mails, reports
// and lists; the party names of recording files; a call time in the date
// and clock style of the domain's country (or the system's "timeformat"
// and "dateformat"); a duration as hours, minutes and seconds.
//
// Addresses are name-addr texts as the call and record rows store them.
// Nothing here fails: input that cannot be used gives the empty text or a
// fixed word.
//
// Hazards: control half only, under `ctrl_run_mutex`.
#pragma once

#include <cstdint>

#include "core/str.h"

// The display name with the number (and the host for another domain), the
// local number with the label in brackets, or the domain language's word
// for an anonymous caller ("Unknown" without one).
str describe_caller(const str& address, int32_t domain, const str& label);
// A party of a call list: the display name and the user part ("user=phone"
// or the domain's own host) or "user@host", as "name (user)", or one of
// them alone when the other is empty or they are equal.
str describe_party(int32_t domain, const str& address);
// The domain language's word for a caller without a user part ("Unknown"
// without one).
str anonymous_caller_text(int32_t domain);
// The text alone for an empty detail, else "text (detail)".
str text_with_detail(const str& text, const str& detail);
// A local or phone number in the domain's dialling form, else
// "user@<the given domain's name>".
str recording_party_text(const str& address, int32_t domain);
// The user part of the address's URI.
str address_user(const str& address);
// The moment (seconds since 1970, optionally ".mmm") in the zone: month or
// day first by the date style, and the 12- or 24-hour clock.
str format_call_time(int32_t domain, const str& time, const str& zone, bool with_year, bool with_seconds);
// The clock style of the domain's reports: the setting "timeformat", else
// "12" for country code "1" and "24" for any other ("12" alone is the
// twelve-hour clock); the date style: "dateformat", else "us" for "1",
// "uk" for "61" and "44", "row" for any other.
str report_time_style(int32_t domain);
str report_date_style(int32_t domain);
// Hour 0-23 and minute as " 9:05" or "14:30", or on the twelve-hour clock
// "12:05A", "11:59A", "12:00P", "1:07P".
str format_clock_time(bool twelve_hour, int32_t hour, int32_t minute);
// A date key ("20240305") in the domain's date style: "03/05/2024" ("us"),
// "05/03/2024" ("uk"), "05.03.2024" (any other); the pieces keep their
// zeros.
str format_report_date(int32_t domain, const str& date_key);
// The local "h:mm" (hour without padding, 24-hour clock) of a moment in
// milliseconds in the zone.
str format_hour_minute(const str& zone, uint64_t time_ms);
// "m:ss" below an hour ("00:59"), else "h:mm:ss"; empty stays empty.
str format_duration(const str& seconds);
