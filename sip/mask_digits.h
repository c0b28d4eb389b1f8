// Masking of trailing digits in listed addresses.
//
// Lists of call detail records can hide the last digits of the numbers they
// show (the system setting `last_digits`).  Each caller and callee address,
// a name-addr, passes through `mask_trailing_digits`: the digits are
// replaced by the letter X in the user part of the URI and, when the display
// name shows the same number, in the display name too.
#pragma once

#include "core/str.h"

// The address with its last n characters masked.  Unchanged for n of 0 or
// less, and for a user part that neither begins with "+" nor is an integer
// of at least n + 3 characters (named accounts, short extensions).
str mask_trailing_digits(const str& address, int n);
