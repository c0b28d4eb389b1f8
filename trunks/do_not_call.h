// The do-not-call marks of address-book entries ("adrbook" rows whose "dnc"
// is "true"), which the start of an outside call checks when its plan asks
// for it.  An entry is the first row, in row-id order, whose "domain",
// "user" (the account id, empty for the domain's own book) and number
// column ("number", "mobile" or "fax") equal the values: only that first
// entry counts, whatever later ones say.  Numbers are compared as stored.
//
// Hazards: control half only, under `ctrl_run_mutex`.
#pragma once

#include <cstdint>

#include "core/str.h"

bool user_dnc_entry(int32_t domain, int32_t account, const char* column, const str& number);
bool domain_dnc_entry(int32_t domain, const char* column, const str& number);
// The checks over "number", "mobile" and "fax", in this order.
bool on_user_dnc_list(int32_t domain, int32_t account, const str& number);
bool on_domain_dnc_list(int32_t domain, const str& number);

// Clears the mark of the user's entry found by that column (to the empty
// text, saved); false when there is no such entry.
bool clear_user_dnc_entry(int32_t domain, int32_t account, const char* column, const str& number);
// The same for "number", then "mobile", then "fax", stopping at the first
// column that finds an entry.
void clear_user_dnc(int32_t domain, int32_t account, const str& number);
