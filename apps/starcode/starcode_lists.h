// The star codes that put a number into the user's own address book as a
// white-listed, black-listed or do-not-call number.  With nothing dialled
// behind the code the number is the last caller's, so that a user can
// block a call just received.
//
// Hazards: control half only, under `ctrl_run_mutex`.
#pragma once

#include <cstdint>

#include "core/str.h"

class starcode_cobj;

// Sets `column` to `value` in the account's address-book entry of the
// number (a new entry when there is none) and keeps the number in the
// handle's "i1".  An empty number stands for the caller of the account's
// newest call record when that call ended at most 300 seconds ago and the
// caller is known.  False when no number was found (nothing written).
bool mark_number_in_address_book(starcode_cobj& c, int32_t account, const str& number, const char* column,
                                 const str& value);
