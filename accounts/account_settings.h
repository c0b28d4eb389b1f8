// Settings of accounts with their fallbacks.
//
// Stand-in for the account settings of the account services over the table database.
// A setting is the column of that name in the row of the account's type
// (users.type names the table, users.id the row), falling back to the
// column of the account's domain; the system defaults of each type and the
// checks of each setting are not there yet.
#pragma once

#include <cstdint>

#include "core/str.h"

// The value of a setting (a column) of the account, falling back to the
// account's domain and then to the system default for the account's type;
// empty when none is set.
str get_account_setting(int32_t account, const str& column);
// Stores one setting of the account in the column of its type's table (row
// file written); nothing for an account without a type table.
void set_account_setting(int32_t account, const str& column, const str& value);
