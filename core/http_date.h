// HTTP dates: the one writer and the one reader of the date texts of HTTP
// and SIP headers (Date, Last-Modified, Expires, If-Modified-Since).
//
// RFC 9110 section 5.6.7: a sender writes only the fixed-length form
// IMF-fixdate, "Sun, 06 Nov 1994 08:49:37 GMT"; a recipient reads it and
// the two obsolete forms, RFC 850 ("Sunday, 06-Nov-94 08:49:37 GMT") and
// asctime ("Sun Nov  6 08:49:37 1994").  The reader also takes the texts
// this system itself wrote before it wrote IMF-fixdate, which stored page
// copies and images still hold and browsers that cached them send back:
// "Sun, 06-Nov-1994 08:49:37 GMT" (an RFC 850 date with a short day name and
// a four-digit year) and "Nov, 6 1994 08:49:37 GMT".
//
// Names of days and months are read as written (HTTP dates are case
// sensitive); the day name is not checked against the date.  The reader
// takes any bytes and bounds nothing but its own reads: it never reads past
// the text.  Neither keeps state; both are safe on any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/str.h"

// The IMF-fixdate text of seconds since 1970 (UTC).  Times before 1970 are
// written as 1970, after the year 9999 as its last second.
str format_http_date(int64_t seconds);
// The seconds since 1970 of a date in one of the forms above, blanks and
// tabs around it allowed; nothing for any other text or an impossible date
// (31 April, 24:00).  A two-digit RFC 850 year more than 50 years after
// the current year is read in the century before (RFC 9110 section 5.6.7).
std::optional<int64_t> parse_http_date(std::string_view text);
// The IMF-fixdate of a date the reader takes, "" for any other text.
str normalized_http_date(std::string_view text);
// True when a GET with that If-Modified-Since is answered "304 Not
// Modified" for a representation last modified then (RFC 9110 section
// 13.1.3): both read as dates and the modification is not later.
bool unmodified_since(std::string_view last_modified, std::string_view if_modified_since);
