// Case mapping of UTF-8 text, behind str::to_lower and str::to_upper.
//
// Covers the code points U+0000 to U+058F (Basic Latin to Armenian): each one
// whose upper-case (lower-case) mapping in the Unicode Character Database
// differs from itself maps to the first code point of that mapping, without
// language- or context-dependent rules (so U+00DF, sharp s, upper-cases to
// 'S').  Every other character, and every 4-byte sequence, passes unchanged.
// A byte that does not start a well-formed 2- or 3-byte sequence with its
// continuation bytes is copied as it is, so malformed text (Latin-1, say)
// keeps all its bytes.
#pragma once

#include "core/str.h"

str utf8_to_lower(const str& text);
str utf8_to_upper(const str& text);
