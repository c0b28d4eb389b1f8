// An agent group that remembers its callers: each new caller enters the
// group's (or the domain's) address book with an expiry date, expired
// entries are swept out a few at a time, and a caller can carry a client
// matter code that the call's recordings and records are filed under.
//
// Dates are eight-digit texts (YYYYMMDD) in the system's time zone.
//
// Hazards: control half only, under `ctrl_run_mutex`.
#pragma once

#include <cstdint>

#include "core/str.h"

// Deletes up to 10 expired entries of the account (of the domain for
// account 0), walking in id order and stopping at the first entry that
// expires after today; `today` receives today's date.
void expire_address_book_entries(str& today, int32_t account, int32_t domain);
// The caller's entry (by number, mobile or fax, the account's own first),
// added when there is none, expiring after `days` (never for 0 or less);
// 0 when the caller has no number.
int32_t add_caller_to_address_book(int32_t call, int32_t account, int32_t domain, int32_t days);
// A new client matter code by the pattern ("R<n>": n random digits unused
// in the domain's address book, after 20 tries whatever came; "A<n>": the
// domain's counter plus one, at least n digits), given to the call; empty
// for an empty pattern or another first letter.
str make_client_matter_code(int32_t call, int32_t domain, const str& pattern);
