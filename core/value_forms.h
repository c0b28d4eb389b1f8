// The forms that typed values of settings and columns take, each judged
// in one place: a whole number within bounds, a period ("4w"), a number
// or account to dial, a telephone number, a host with an optional port,
// a network list, times of a day and e-mail addresses.  The browser
// client's checks (client/src/kit/fields.js, addresses.js, time_ranges.js)
// judge alike; tests/core/value_form_cases.json holds the cases both run.
//
// Each check answers the word of what is wrong ("" when nothing is), the
// word the REST answers name and the client's texts key on.  The empty
// text (blanks only) is "not set" and passes every form.  Pure text work
// on texts of any size (a request body's member); nothing here keeps
// state or logs.
#pragma once

#include <cstdint>
#include <limits>

#include "core/str.h"

constexpr int64_t value_unbounded_low = std::numeric_limits<int64_t>::min();
constexpr int64_t value_unbounded_high = std::numeric_limits<int64_t>::max();

// A whole number, maybe negative: "not_number";
// below `min` or above `max`: "too_small", "too_large".
const char* whole_number_problem(const str& text, int64_t min = value_unbounded_low,
                                 int64_t max = value_unbounded_high);
// Digits with at most one unit letter s, m, h, d or w after them: "not_period".
const char* period_problem(const str& text);
// A number or account to dial as a person writes it ("+1 (555) 010-7788",
// "alice", "101@pbx.example"): letters, digits, any character beyond
// ASCII and + * # . _ @ : ; = - / ( ) and blank.  With `many` a
// blank-separated list of them.  "not_phone_number".
const char* dial_text_problem(const str& text, bool many);
// A number that calls in from outside: a domain's DID, a trunk's inbound
// numbers, an unassigned number restored from a backup.  It takes the
// telephone form below (a DID is dialled from the public network, never an
// account name): "not_telephone_number".
const char* did_number_problem(const str& text);
// A telephone number: digits, the separators - ( ) / . and blank, at most
// one "+" and only in front, at least one digit (the numbers that
// accounts/number_form.h brings into their global form).  "not_telephone_number".
const char* telephone_number_problem(const str& text);
// A host, optionally with its port: "sip:" or "sips:" maybe in front, a
// host name (letters, digits, "-", "_", dot-separated labels), an IPv4
// address or an IPv6 address in brackets, then maybe ":" and a port 1 to
// 65535, then maybe ";" parameters; no blank.  "not_host_port".
// With `many` a blank-separated list of them (the servers of a setting
// that takes several).
const char* host_port_problem(const str& text, bool many = false);
// Blank-separated networks: an IPv4 or IPv6 address, with maybe "/" and a
// prefix length (32 or 128 at most), or "localhost".  "not_addresses".
const char* network_list_problem(const str& text);
// Blank-separated ranges "start-end", each end a time of day "8", "8:30",
// "8:30:15", "5pm", "12:15am" or "24:00".  "not_time".
const char* day_times_problem(const str& text);
// E-mail addresses separated by semicolons (blanks around them are
// trimmed), each maybe with a display name ("Ann Desk <ann@example.com>");
// without `many` exactly one.  "not_email", with `many` "not_emails".
const char* email_problem(const str& text, bool many);

// A port 1 to 65535; with `many` blank-separated entries, each a port or
// an IP address with its port ("127.0.0.1:8080", "[::1]:5060"), as the
// listening ports are written.  "not_port".
const char* port_problem(const str& text, bool many);
// An IPv4 or IPv6 address (no brackets, no host name); with `many` a
// blank-separated list of them.  "not_ip_address".
const char* ip_address_problem(const str& text, bool many);
// A web address: a scheme ("http", "https", "ldap", ...), "://", a host
// name, IPv4 or bracketed IPv6 address with maybe a user in front and a
// port after, then maybe a path, query or fragment; no blank.  With `many`
// a blank-separated list of them (the web origins a setting allows).
// "not_url".
const char* url_problem(const str& text, bool many = false);
// A host name or an IPv4 or IPv6 address without a port, where "{NAME}"
// and "{NAME/DEFAULT}" placeholders may stand inside a label (the system's
// own name, expanded where it is used).  "not_host_name".
const char* host_name_problem(const str& text);
// A web-address template: a web address once its "{name}" and
// "{name/default}" placeholders are filled in (each, from "{" to the next
// "}", stands for a letter wherever it is).  "not_url".
const char* url_template_problem(const str& text);
// The argument of a caller key by the key's action: for "text" a text to
// send (free words), for "http" a web-address template, for any other
// action (the empty one included) a number to dial, to which the key
// redirects the caller ("not_url", "not_phone_number").
const char* key_argument_problem(const str& action, const str& argument);
// A number with maybe a "-" in front and a "." with digits after (a
// latitude, a time stamp of seconds with their milliseconds); below `min`
// or above `max`: "too_small", "too_large"; else "not_decimal".
const char* decimal_problem(const str& text, int64_t min = value_unbounded_low, int64_t max = value_unbounded_high);
// The times of a schedule: blank-separated entries of an hour (0 to 23, or
// 1 to 12 with "am", "pm", "a" or "p" after), maybe ":" and two digits of
// minutes, then maybe "/" and a period "day", "week", "month", "quarter"
// or a weekday ("mon", "monday", ...), in any case.  "not_schedule".
const char* schedule_problem(const str& text);
// Pairs of an event package and a User-Agent word (or "*") joined by
// ":", separated by ";" ("message-summary:Grandstream; dialog:*"); the
// event of letters, digits, "-", "." and "_", the word not empty; blanks
// around each side and empty entries are left out.  "not_event_agents".
const char* event_agents_problem(const str& text);
// A time of the day "H:MM" or "HH:MM", hours 0 to 23 (a wake-up call).
// "not_clock".
const char* clock_problem(const str& text);
// Blank-separated levels "NAME=DIGITS" (the tracing levels of locks by
// keyword, "ctrl=2 log=1"); the name of letters.  "not_levels".
const char* levels_problem(const str& text);
// A MAC address: 12 hexadecimal digits, maybe with colons between them
// (the form accounts/mac_binding.h stores); with `many` a blank-separated
// list of them.  "not_mac".
const char* mac_problem(const str& text, bool many);
// A date "YYYY-MM-DD" of the Gregorian calendar.  "not_date".
const char* date_problem(const str& text);
// An amount of money: digits, maybe a "-" in front and a "." with
// digits after.  "not_amount".
const char* money_problem(const str& text);
// A DSCP value as the sockets read it: a number 0 to 255 (the
// type-of-service byte itself), or a class name "ef", "cs0" to "cs7" or
// "af11" to "af43", in any case.  "not_dscp".
const char* dscp_problem(const str& text);

// Whether the word is an IPv4 address in dotted decimal without leading
// zeros, or an IPv6 address (no brackets).
bool is_ip_address_text(std::string_view word);
