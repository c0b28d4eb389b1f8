// The BER the SNMP agent writes and reads beyond the
// element writer it shares with the LDAP server (`ber_write_tlv`,
// core/ber.h): INTEGER contents, the variable bindings of a response and
// the sub-identifiers of an object identifier.
//
// Object identifiers are handled as their BER bytes (tag 0x06, one length
// byte, the contents) and never decoded into a list of numbers: a request's
// identifier goes back exactly as it came.  In the contents the first byte
// 43 stands for the arcs 1.3; every further sub-identifier is base-128,
// seven bits a byte, the high bit set on every byte but the last.
//
// The readers take outside input and never read past what they are given.
#pragma once

#include <cstdint>

#include "core/str.h"

constexpr int32_t snmp_tag_oid = 0x06;
constexpr int32_t snmp_tag_null = 0x05;
constexpr int32_t snmp_tag_get = 0xa0;
constexpr int32_t snmp_tag_get_next = 0xa1;
constexpr int32_t snmp_tag_response = 0xa2;

// A sub-identifier takes at most five bytes (35 bits, more than the 32
// that SNMP allows).
constexpr int32_t snmp_subid_max_bytes = 5;

// The shortest two's-complement big-endian contents of the value wrapped
// as an INTEGER element: 0 is 02 01 00, 128 is 02 02 00 80, -129 is
// 02 02 FF 7F.
str snmp_ber_integer(int32_t value);
// A 64-bit counter as INTEGER value: its low 32 bits taken as signed (a
// counter past 2^31 reads negative, as managers of this agent expect).
constexpr int32_t snmp_counter_value(uint64_t counter) {
    return static_cast<int32_t>(static_cast<uint32_t>(counter));
}
// The unsigned big-endian value of INTEGER contents (the low 32 bits).
uint32_t snmp_ber_to_uint(const str& contents);

// Removes one sub-identifier from the front of the contents and returns
// it; 0 when the contents are empty.  -1, with the contents emptied, for a
// sub-identifier that is cut off (its last byte has the high bit set) or
// longer than `snmp_subid_max_bytes`.
int64_t snmp_read_subid(str& contents);

// The contents of an identifier given as its BER bytes; false when the
// bytes are no OBJECT IDENTIFIER whose short-form length fits them, or a
// sub-identifier in it is malformed (see snmp_read_subid).
bool snmp_oid_contents(const str& identifier, str& contents);

// Append SEQUENCE { identifier, INTEGER or OCTET STRING value } to the
// binding list.
void snmp_append_int_binding(str& bindings, const str& identifier, int32_t value);
void snmp_append_string_binding(str& bindings, const str& identifier, const str& value);
