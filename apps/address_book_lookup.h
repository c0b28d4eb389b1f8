// Finding a number in the address books: the user's own entries first, then
// the domain's shared ones; in each, the office number before the mobile
// before the fax.  Numbers are compared in the domain's global form.
//
// Hazards: control half only, under `ctrl_run_mutex`.
#pragma once

#include <cstdint>

#include "core/str.h"

// The entry's row id, or 0; `user` 0 searches only the domain's entries.
int32_t find_address_book_entry(int32_t domain, int32_t user, const str& number);
// The "type" ("black", "white", ...) of the account's entry for the number,
// searched in the account's domain; empty when there is none.
str address_book_type_for_caller(int32_t account, const str& number);
