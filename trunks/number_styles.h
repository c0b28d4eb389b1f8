// The styles in which a number in global form ("+", country code, national
// number) is written towards the outside: a dial plan's style (its "glob")
// for the dialled number, a trunk's for the numbers of its headers.
//
//   "nanpa"  +1 numbers without "+1", others "011" and the digits
//   "nanpa2" +1 numbers without "+", others "011" and the digits
//   "aus"    +61 numbers "0" and the national number, others "0011" ...
//   "jpn"    +81 numbers "0" and the national number, others "010" ...
//   "no0"    own country: the national number; others "00" ...
//   "row"    own area: the subscriber number; own country: "0" and the
//            national number; others "00" ...
//   "row2"   always "00" and the digits
//   "row3"   own country: "0" and the national number; others "00" ...
//   "plus", "norewrite" unchanged; "noplus" without the "+"
// Any other style (compared exactly, the empty one included) follows the
// country code: "1" as "nanpa", "61" as "aus", "81" as "jpn", every other
// as "row3".  A number without a leading "+" is never changed.
//
// Hazards: `trunk_number_codes` reads tables: control half only, under
// `ctrl_run_mutex`.
#pragma once

#include <cstdint>

#include "core/str.h"

// Country and area code are digits without "+"; either may be empty.
str format_number_style(const str& number, const str& style, const str& country_code, const str& area_code);

// The trunk's "country_code" and "area_code"; when both are empty, the
// domain's, and then true.
bool trunk_number_codes(int32_t domain, int32_t trunk, str& country_code, str& area_code);
