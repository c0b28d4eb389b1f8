// BER elements in the definite-length form that LDAP and SNMP speak: one
// identifier byte, a length, the value.
//
// Scope: the identifier byte is the whole tag (class, constructed bit and a
// tag number of 0 to 30; multi-byte tag numbers are not read).  A
// constructed element is its inner elements written one after the other and
// wrapped as the value of the outer tag.
//
// The reader takes outside input: it never reads past the buffer it is
// given, takes at most 7 length bytes and keeps the low 32 bits of their
// value, and compares that length with what the buffer holds without
// overflow.  It keeps no state and allocates nothing of its own (the value
// shares the buffer's bytes).  The bound on how much a peer may make us
// buffer for one element is the caller's (a connection's input limit).
//
// The distinguished encoding of certificates and keys, with its stricter
// reader and its shortest-length writer, is crypto/der.h; these are the
// forms the directory and management peers send and expect (a 0x84 length
// above 65535 bytes, 0x80 read as a length of 0).
#pragma once

#include <cstdint>

#include "core/str.h"

// Universal tags of the elements that the protocols write.
constexpr int32_t ber_integer = 0x02;
constexpr int32_t ber_octet_string = 0x04;
constexpr int32_t ber_enumerated = 0x0a;
constexpr int32_t ber_sequence = 0x30;
constexpr int32_t ber_set = 0x31;

// Reads one element from the front of `buffer` and removes it: true with
// its identifier byte in `tag` and its value in `value`.  False, with the
// buffer unchanged, while the buffer holds no complete element; `tag` is
// written as soon as the buffer holds two bytes, even then.
//
// Length forms: a first length byte below 0x80 is the length itself; with
// bit 7 set its low three bits count the length bytes that follow (0x80
// and 0x88 both count none, so the length is 0), read big-endian.
bool ber_read_tlv(str& buffer, int32_t& tag, str& value);

// One element: the tag byte, the shortest of the forms n, 0x81 n, 0x82 n
// (two bytes) and 0x84 n (four bytes) for the value's length n, the value.
str ber_write_tlv(int32_t tag, const str& value);
