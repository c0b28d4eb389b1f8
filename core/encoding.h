// Byte encodings of text: hexadecimal, Base64 (standard and URL-safe) and
// big-endian integer bytes.
//
// Pure functions on `str` values: no state, no logging, no failure.  Decoders
// of outside text (hex_decode, base64_decode) never read past their input and
// give at most input-length bytes.
#pragma once

#include <cstdint>

#include "core/str.h"

// Two digits per byte, high nibble first; upper-case digits when `upper`.
str hex_encode(const str& bytes, bool upper);
// One byte per pair of digits of either case; empty when a pair holds a
// non-digit; a final unpaired digit is ignored.
str hex_decode(const str& text);
// 0-9 for '0'-'9', 10-15 for 'A'-'F' and 'a'-'f', 0 for any other byte.
int hex_digit_value(int byte);
// Upper-case hex digits of the value without leading zeros ("0" for zero).
// A width above 0 pads with zeros on the left and keeps the last `width`
// digits (at most 16 zeros are added).
str hex_text(uint32_t value, int width);
// The wall-clock time in whole seconds as eight lower-case hex digits.
str time_hex();

// Standard alphabet with '=' padding.  A CR LF is written before a group of
// four characters whenever `groups_per_line` groups stand on the line, so a
// line holds 4 * groups_per_line characters and the text never ends with a
// line break.
str base64_encode(const str& bytes, int groups_per_line);
// Skips every byte outside the alphabet (blanks, line breaks, garbage); a '='
// ends decoding.  Left-over bits at the end are dropped.
str base64_decode(const str& text);
// True when the text is standard Base64 as a careful encoder writes it:
// groups of four characters of the alphabet, the last one filled with one
// or two '=', line breaks, blanks and tabs allowed between characters and
// nothing else anywhere.  The empty text is valid.
bool is_base64(const str& text);
// The URL-safe alphabet ('-' and '_'), without '=' padding.
str base64url_encode(const str& bytes, int groups_per_line);
// As base64_decode with the URL-safe alphabet; '=' is skipped like garbage.
str base64url_decode(const str& text);

// The bytes as a big-endian number; of more than 4 bytes the last 4 count.
uint32_t bytes_to_uint(const str& bytes);
// `count` big-endian bytes of the value (counts 1 to 4 are meaningful).
str uint_to_bytes(uint32_t value, int count);
// hex_digits / 2 big-endian bytes of the value (its lowest bytes).
str ulong_to_bytes(uint64_t value, int hex_digits);
