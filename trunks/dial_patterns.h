// The patterns and replacements of dial-plan rules.
//
// A pattern is either simple, a short notation for digits, or a regular
// expression.  A simple pattern is alternatives separated by "|", each
// trimmed of blanks, tabs and line ends and lower-cased, made of
//   x          any one character of the number
//   a digit    that digit
//   +          (first only) a "+"
//   *          (last only) the rest of the number, at least one character
//   [..]       one digit of the listed digits and ranges ("2-9"); letters
//              name a group of area codes ("[nyc]", trunks/area_code_groups.h),
//              which takes as many characters as the name has letters
// A blank or empty pattern is simple and matches nothing.  Anything else,
// a group naming an unknown area or a "[" without "]" included, is a
// regular expression and used exactly as stored.
//
// The simple match is one left-to-right walk without backtracking; a simple
// pattern reaches the regular-expression engine only through the fall-backs
// of `simple_match_uri` and `simple_match_extension` for replacements
// written out in full.
//
// Hazards: control half only (the area tables), under `ctrl_run_mutex`.
#pragma once

#include <cstdint>

#include "core/regex.h"
#include "core/str.h"

// Sets `is_simple` when the pattern is simple (the caller clears it), and
// then, on a match, writes the matched part: the remainder of the last
// matching alternative that ends in "*", else the whole number.  The domain
// only selects the domain's log.
void simple_match(int32_t domain, const str& pattern, const str& number, bool& is_simple, str& matched);

// The replacement of a regular-expression rule as it goes into "!..!..!i":
// "" and "*" the request URI "sip:\1@\r;user=phone"; digits, "+digits" and
// those with a final "*" a URI with them (and the match); anything else as
// written.
str uri_template(const str& replacement);

// The request URI of a simple-pattern rule at the host; empty when nothing
// was matched.
str simple_match_uri(const str& replacement, const str& matched, const str& host, const replacement_table& table);

// The extension of a simple-pattern extension rule: the replacement's
// digits, its leading "+" and, for a final "*", the matched part; a
// replacement written out otherwise goes through the expression engine.
// Empty when nothing was matched.
str simple_match_extension(const str& matched, const str& replacement, const replacement_table& table);
