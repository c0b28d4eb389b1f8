// Lists of accounts that administrators type into settings: blank-separated
// items, each "*" (every account), a numeric range "a-b" or a name pattern.
//
// Stand-in for the list matching of the IVR, star-code and service code.
// The least of it, over the account's primary name.
#pragma once

#include <cstdint>

#include "core/str.h"

// Whether the list names the account: the default for an empty list; "*"
// or an item "*" names every account; "a-b" with numeric bounds names the
// accounts whose name is a number from a to b; any other item is a number
// pattern (core/number_pattern.h) matched against the name.
bool account_in_list(int32_t account, const str& list, bool default_value);
