// RC4 (ARCFOUR) in its plain form, without dropping initial key-stream
// bytes: the TLS RC4-128 suites (one state per direction, only when the
// setting allows them), NTLM and the scripts' cipher object.  RC4 is broken
// as a cipher; it stays for peers that still need it.
#pragma once

#include <cstdint>

#include "core/str.h"

// The key-stream position carries over from one call to the next.  Every
// value is a byte, so that the index sums wrap as RC4 defines them whatever
// state a caller loads.
struct rc4_state {
    uint8_t i = 0;
    uint8_t j = 0;
    uint8_t s[256] = {};
};

// The key schedule; an empty key acts as one zero byte.
void rc4_init(rc4_state& state, const str& key);
// The data XOR the next bytes of the key stream (encryption and decryption
// alike); empty data leaves the state as it was.
str rc4_crypt(rc4_state& state, const str& data);
