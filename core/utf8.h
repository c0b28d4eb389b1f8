// UTF-8 encoding of 16-bit code units and conversion to UTF-16.
//
// Decoding is lenient: malformed sequences are dropped as documented at each
// function, never reported.  (str::is_valid_utf8 is the strict check.)
#pragma once

#include <cstdint>

#include "core/str.h"

// Length of the well-formed UTF-8 sequence that starts at p, reading at most
// `left` bytes: 1 for ASCII, 2 to 4 for a multi-byte character, 0 when no
// well-formed sequence starts there (no overlong forms, no surrogates).
int utf8_sequence_length(const uint8_t* p, int left);

// One byte below 0x80, two below 0x800, three otherwise; a surrogate value is
// encoded like any other unit.
str utf8_encode_unit(uint16_t unit);
// UTF-16 code units, each as two bytes, low byte first.  A 2-byte or 3-byte
// sequence whose continuation bytes are wrong is dropped, and so is every
// sequence of 4 to 6 bytes; a byte that starts no sequence (00-BF, FE, FF)
// becomes the unit of its value.
str utf8_to_utf16le(const str& text);
