// Settings of accounts with their fallbacks.
//
// Stand-in: no account table is linked yet, so no account has a setting.
// The account services over the table database replace it.
#pragma once

#include <cstdint>

#include "core/str.h"

// The value of a setting (a column) of the account, falling back to the
// account's domain and then to the system default for the account's type;
// empty when none is set.
str get_account_setting(int32_t account, const str& column);

// Gives the time-zone code the account settings.  Called once at start-up.
void install_time_zone_account_setting();
