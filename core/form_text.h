// Form-encoded text (application/x-www-form-urlencoded and the template
// arguments written the same way).
#pragma once

#include "core/str.h"

// "+" becomes a blank (unless `keep_plus`), "&" a line break, "=" a colon,
// and "%" followed by two more bytes the byte (16 x first + second) modulo
// 256 of their hexadecimal values, a byte that is no hexadecimal digit
// counting as 32 (so "%zz" gives a blank); a "%" with fewer than two bytes
// after it stays as it is.  Decoded "&", "=" and "+" (%26, %3D, %2B) stay
// as they are, so values can carry them.
str url_decode_form(const str& text, bool keep_plus);
// The value of a hexadecimal digit of a form text; any other byte counts as
// 32.
int form_hex_digit(int c);
