// The SHA-512 based Unix password hash (crypt method 6):
//   "$6$" ["rounds=" N "$"] salt "$" 86 characters of encoded digest.
#pragma once

#include <cstdint>

#include "core/str.h"

// Hashes a password (any bytes) with a salt text.  The salt text may start
// with "$6$" and then "rounds=N$"; N from 1000 to 999,999,999 sets the number
// of rounds (default 5000) and puts the rounds part into the result; any
// other N is ignored, so the default applies and no rounds part is written.
// The salt is the text up to the next "$", at most 16 bytes, its characters
// unchecked.  Never fails.
//
// Hazard: the work grows with the rounds and with the square of the password
// length; callers that hash text from outside bound both.
str sha512_crypt(const str& password, const str& salt_text);

// Appends `count` characters (4, or 2 for the last group) encoding the 24-bit
// number high:middle:low, lowest 6 bits first, in the crypt alphabet
// "./0-9A-Za-z".
void sha512_crypt_base64(str& out, uint8_t high, uint8_t middle, uint8_t low, int count);
