// Lists of accounts that administrators type into settings (the members of
// permission groups, the extensions that start-up checks turn into explicit
// sets): blank-separated items, each "*" (every account), a numeric range
// "low-high" (both ends included) or a number pattern (core/number_pattern.h)
// matched against the account's name.
//
// Hazards: control half only (reads "users" and the alias table).
#pragma once

#include <cstdint>

#include "core/str.h"

// Whether the list names the account: `default_value` for an empty list.
// Items are tried in order and the first that covers the name decides;
// a range whose bounds or the name are no decimal integers is tried as a
// number pattern instead.
bool account_in_pattern_list(int32_t account, const str& list, bool default_value);
