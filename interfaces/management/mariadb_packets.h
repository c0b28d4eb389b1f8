// The pieces of the MariaDB/MySQL client/server protocol that the MariaDB
// client reads and writes.  Packets, both ways: a 3-byte little-endian
// payload length, a sequence byte, the payload (packets of 16 MiB or more
// are neither split nor joined).
//
// The readers take outside input: they never read past their input, and a
// value that runs short gives the empty text and consumes nothing.
#pragma once

#include <cstdint>

#include "core/str.h"

// The length of the first complete packet, its 4-byte header included; 0
// when the input holds fewer than 4 bytes or not the whole packet.
int32_t mariadb_packet_length(const str& input);
// A length-encoded integer: one byte below 0xFB, 0xFC + 2 bytes, 0xFD + 3,
// 0xFE + 8 (little-endian); 0xFB is NULL.  False, nothing consumed, when the
// input runs short or begins 0xFF.
bool mariadb_read_lenenc_int(str& input, uint64_t& value, bool& null);
// A length-encoded string; NULL gives the empty text.
str mariadb_read_lenenc_string(str& input);
// The text up to the first zero byte, which is consumed too; without a zero
// byte the input is emptied and the result is empty.
str mariadb_read_cstring(str& input);
// Four bytes, least significant first.
str mariadb_int32_le(uint32_t value);
// The 20-byte mysql_native_password response over the first 20 bytes of
// the scramble: SHA1(password) XOR SHA1(scramble + SHA1(SHA1(password))).
str mariadb_native_password(const str& password, const str& scramble);
