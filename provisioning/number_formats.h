// Telephone numbers between the global form the tables keep ("+" country
// code national number, no separators: +4930123456) and the dialling form
// of a domain's or trunk's country and area: trunk prefix for national
// numbers, international prefix for foreign ones, no area code inside the
// own area.
//
// Countries 1 (North America), 34, 39, 41, 45, 61 and 81 have rules of their
// own; every other country follows the general one.  A country code that is
// no integer means no country: numbers stay as they are.  Nothing here
// fails: a number no rule recognises comes back unchanged.
//
// The `_cc` forms are pure and run anywhere; the others read the "domains"
// and "trunks" rows and run on the control half under `ctrl_run_mutex`.
#pragma once

#include <cstdint>

#include "core/str.h"

// The dialling form of a global number for country code `country` and area
// code `area` (which may carry its trunk prefix "0"; "-" means national
// numbers are dialled whole, without prefix).
str to_local_number_cc(const str& country, const str& area, const str& number);
// The same with the domain's codes, for global numbers longer than five
// characters.
str to_local_number(int32_t domain, const str& number);
// The same with the trunk's codes when the trunk (0: none) has a country
// code, else the domain's.
str to_local_number_trunk(int32_t domain, int32_t trunk, const str& number);

// The global form of a dialled number of digits for country code `country`
// and area code `area` (passed as given: the trunk and domain forms below
// strip its trunk prefix first).  Numbers of five characters or fewer and
// texts with anything but digits stay as they are.  A number that needs an
// area code the caller lacks is logged (GENERAL, level 7) and unchanged.
str to_global_number_cc(const str& country, const str& area, const str& number);
// The global form for the trunk's codes when the trunk (0: none) has a
// country code, else the domain's.  Only the text before a ';' is
// converted (a "user=phone" tail is dropped).
str to_global_number_trunk(int32_t domain, int32_t trunk, const str& number);
str to_global_number(int32_t domain, const str& number);
