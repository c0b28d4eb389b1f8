// Wildcard patterns for numbers and names that administrators type into
// lists (group members, black and white lists, caller-ID rule conditions).
//
//   *        any run of characters, including none
//   %        any run of dial characters (0-9 # * + -), including none
//   ?        exactly one character
//   $        exactly one dial character
//   [...]    one character among the members: single characters and
//            ranges a-b (both ends included; a range whose first character
//            is not below its last, compared as signed bytes, matches
//            nothing, nor does an empty class or a '[' without ']')
//   \c       exactly the character c
//   other    exactly that character, byte for byte
//
// The match is anchored at both ends.  It runs in time proportional to the
// text length times the pattern length, whatever the input, so peer-supplied
// numbers of any length are safe to test.
#pragma once

#include "core/str.h"

// True when the whole text matches the whole pattern; an empty pattern
// matches only the empty text.
bool match_number_pattern(const str& text, const str& pattern);
