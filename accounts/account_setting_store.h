// Storing one setting of an account.
//
// Stand-in for the storing of account settings with their checks and side effects.
// The value goes into the column of the account's kind row; the checks and
// side effects of changed columns are not there yet.
#pragma once

#include <cstdint>

#include "core/str.h"

// Stores one setting of the account in the column of its kind's table (row
// file written); nothing for an account without a kind table.
void set_account_setting(int32_t account, const str& column, const str& value);
