// STUN messages (RFC 5389, and the RFC 3489 form with a 16-byte transaction
// id and no magic cookie): a codec only.
//
// A message keeps each attribute's value, as its bytes from the wire, in a
// slot chosen by the attribute type; callers fill and read the slots, build
// address values and decide what to answer (the SIP UDP ports answer Binding
// Requests, the RTP thread checks and answers ICE connectivity checks).
//
// Parsing never fails and validates nothing: malformed input gives short or
// empty values, and callers ask `stun_has_magic_cookie`, `check_fingerprint`
// and `check_integrity` as they need.  Input is bounded by the datagram;
// every attribute step advances by at least 4 bytes.
//
// Serialising writes the slots in a fixed order (SOFTWARE first), then
// MESSAGE-INTEGRITY (HMAC-SHA1) when a key is set and FINGERPRINT (CRC-32
// XOR 0x5354554E) when asked, each computed over the message with its
// length field covering the attribute being added.  PRIORITY and
// ICE-CONTROLLING are read but not written.
#pragma once

#include <cstdint>

#include "core/str.h"

// Slots of stun_message::slots, by attribute.  Slots 9 to 21 hold the types
// 0x0009 to 0x0015 in order (ERROR-CODE ... REALM 0x0014, NONCE 0x0015).
namespace stun_slot {
constexpr int mapped_address = 0;       // 0x0001
constexpr int xor_mapped_address = 1;   // 0x0020
constexpr int response_address = 2;     // 0x0002
constexpr int change_request = 3;       // 0x0003
constexpr int source_address = 4;       // 0x0004
constexpr int changed_address = 5;      // 0x0005
constexpr int username = 6;             // 0x0006
constexpr int password = 7;             // 0x0007
constexpr int message_integrity = 8;    // 0x0008
constexpr int error_code = 9;           // 0x0009
constexpr int unknown_attributes = 10;  // 0x000A
constexpr int reflected_from = 11;      // 0x000B
constexpr int software = 15;            // 0x000F in this table (written first)
constexpr int realm = 20;               // 0x0014
constexpr int nonce = 21;               // 0x0015
constexpr int priority = 22;            // 0x0024, not written
constexpr int use_candidate = 23;       // 0x0025, a marker
constexpr int ice_controlled = 24;      // 0x8029
constexpr int ice_controlling = 25;     // 0x802A, not written
constexpr int fingerprint = 26;         // 0x8028
constexpr int unknown_types = 27;       // comprehension-required types parsing did not know
constexpr int count = 28;
}  // namespace stun_slot

constexpr uint16_t stun_binding_request = 0x0001;
constexpr uint16_t stun_binding_success = 0x0101;
constexpr uint32_t stun_magic_cookie = 0x2112A442;

struct stun_message {
    str raw;            // the received bytes after parse, the output after serialise
    str integrity_key;  // MESSAGE-INTEGRITY key for serialise; none when empty
    bool add_fingerprint = false;
    int32_t type = 0;    // 0x0001 Binding Request, 0x0101 Binding Success Response ...
    str transaction_id;  // 12 bytes with the cookie, 16 without
    bool cookie_mode = true;
    str slots[stun_slot::count];

    stun_message() = default;
    // An empty transaction id is replaced by 12 (cookie mode) or 16 random
    // lower-case letters and digits.
    stun_message(int32_t type, const str& transaction_id, bool cookie_mode);

    // Resets every field and reads the received bytes.  In the RFC 3489 form
    // an RFC 5389 message's cookie becomes the first 4 bytes of the id, so an
    // answer that copies the id gives the client back its cookie and id.
    void parse(const str& bytes, bool cookie_mode);
    // The encoded message, also left in raw.
    str serialise();

    void set_integrity_key(const str& key) { integrity_key = key; }
    void request_fingerprint() { add_fingerprint = true; }
    // True when the parsed message's MESSAGE-INTEGRITY is the last attribute
    // (or followed by FINGERPRINT only) and matches the key (compared in
    // constant time).
    bool check_integrity(const str& key) const;
    // True when the parsed message ends with a correct FINGERPRINT.
    bool check_fingerprint() const;

    // Appends one attribute with its zero padding to raw.
    void add_attribute(uint16_t attribute_type, const str& value);
};

// An address value: 0, the family (1 IPv4, 2 IPv6), the port (2 bytes) and
// the address bytes.
str stun_address_value(int family, const str& address, int32_t port);
// The first two bytes as a big-endian number.
uint16_t stun_message_type(const str& bytes);
// More than 7 bytes, and bytes 4 to 7 are 0x21 0x12 0xA4 0x42.
bool stun_has_magic_cookie(const str& bytes);
// Big-endian 16 bits at the index (bytes past the end read as 0).
uint16_t stun_get_u16(const str& bytes, int index);
str stun_u32_bytes(uint32_t value);
// Appends MESSAGE-INTEGRITY (HMAC-SHA1 under the key) or FINGERPRINT to an
// encoded message, first setting its length field to cover the attribute.
void stun_append_integrity(str& message, const str& key);
void stun_append_fingerprint(str& message);
