// The display form of a global number for the people of one domain, and
// the split of a global number into country code, area code and subscriber
// groups that it is built from.
//
// The split follows per-country rules, with the area-code lists of
// provisioning/area_codes.h for Italy, the Netherlands, Austria, Germany
// and Japan; the display form then drops or rewrites the country and area
// code by the domain's own.  Texts that are no global numbers come back
// unchanged.  `format_number_display` reads the domain's row (control half,
// under `ctrl_run_mutex`); the rest uses constant data only.
#pragma once

#include <cstdint>
#include <vector>

#include "core/str.h"

// (212) 555-1234 in a North American domain, 089 123456 in a German one,
// +44 207 123 4567 for a British number seen from Germany.
str format_number_display(int32_t domain, const str& number);

// The parts in reading order: the country code with its "+", then the area
// code where the rules find one (Italy's with its "0"), then subscriber
// groups.  A number no rule splits is its only part.
std::vector<str> split_national_number(const str& number);

// The length (1 to 3) of the country code of a number beginning with "+",
// by its first two digits; 0 for anything else.
int country_code_length(const str& number);

// Appends the groups of a subscriber number: itself up to four digits, else
// four and the rest when longer than seven, else three and the rest.
void split_subscriber_number(std::vector<str>& parts, const str& subscriber);
