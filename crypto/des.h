// The DES block cipher (FIPS 46-3) in ECB mode, for the LM and NTLM version 1
// responses of NTLM authentication, which are built on it.  DES is broken as
// a cipher; nothing else in the system uses it.
//
// Pure functions on their arguments; no state between calls, no lock.
#pragma once

#include <cstdint>

#include "core/str.h"

struct des_schedule {
    uint64_t encrypt[16] = {};  // 48-bit round keys, rounds 1 to 16
};

// The 8-byte DES key that spreads 7 bytes (56 bits) over eight bytes, seven
// bits each in the high bits, the low (parity) bit 0; empty for any other
// length.
str des_expand_key(const str& key7);
// The key schedule of an 8-byte key (parity bits ignored); false for another
// length.
bool des_set_key(des_schedule& schedule, const str& key8);
// One 8-byte block encrypted; empty for another length.
str des_encrypt_block(const des_schedule& schedule, const str& block);
