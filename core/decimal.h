// Decimal text of integers: the one home of the converters that tables,
// keys and channel items need.
//
// `decimal` makes a str ("-12", "0"); `decimal_digits_before` writes into a
// caller's buffer without allocating, for encoders on hot paths.
#pragma once

#include <cstdint>

#include "core/str.h"

// Decimal text of the value, a minus sign for a negative one.
str decimal(int64_t value);

// Writes the digits of `value` backwards so that they end just before
// `end`, and returns the first digit.  Needs room for 20 bytes before `end`.
char* decimal_digits_before(char* end, uint64_t value);
