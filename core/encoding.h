// Byte encodings of text.
#pragma once

#include "core/str.h"

// Two digits per byte, high nibble first; upper-case digits when `upper`.
str hex_encode(const str& bytes, bool upper);
// One byte per pair of digits of either case; empty when a pair holds a
// non-digit; a final unpaired digit is ignored.
str hex_decode(const str& text);
