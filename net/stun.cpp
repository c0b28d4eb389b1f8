/*
 * Translates between STUN bytes and an array of attribute values. `parse` fills the slots and
 * keeps the input in `raw`; the two check methods need both, because they recompute a value over a
 * prefix of `raw` and compare it with the slot. `serialise` goes the other way and appends
 * integrity before fingerprint, since the fingerprint also covers the integrity attribute.
 */
#include "net/stun.h"

#include "core/crc32.h"
#include "core/format.h"
#include "core/log.h"
#include "core/random.h"
#include "crypto/hmac.h"

namespace {

constexpr uint16_t attribute_message_integrity = 0x0008;
constexpr uint16_t attribute_fingerprint = 0x8028;
constexpr uint16_t attribute_use_candidate = 0x0025;
constexpr uint32_t fingerprint_xor = 0x5354554E;
// The same in both forms: 4 bytes of type and length, then a 4-byte cookie and 12-byte id, or a
// 16-byte id.
constexpr int header_size = 20;
constexpr int integrity_size = 24;   // header and 20-byte HMAC
constexpr int fingerprint_size = 8;  // header and 4-byte CRC

// The attribute types of slots 0 to 26, by slot.
constexpr uint16_t slot_types[27] = {
    0x0001, 0x0020, 0x0002, 0x0003, 0x0004, 0x0005, 0x0006, 0x0007, 0x0008, 0x0009, 0x000A, 0x000B, 0x000C, 0x000D,
    0x000E, 0x000F, 0x0010, 0x0011, 0x0012, 0x0013, 0x0014, 0x0015, 0x0024, 0x0025, 0x8029, 0x802A, 0x8028,
};

// Serialisation order of the plain slots; USE-CANDIDATE, MESSAGE-INTEGRITY
// and FINGERPRINT follow.
constexpr int written_slots[] = {15, 0, 1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 12, 13, 14, 16, 17, 18, 19, 20, 21, 24};

int slot_of(uint16_t type) {
    for (int i = 0; i < 27; ++i)
        if (slot_types[i] == type) return i;
    return -1;
}

str u16_bytes(uint32_t v) {
    char b[2] = {static_cast<char>(v >> 8 & 0xff), static_cast<char>(v & 0xff)};
    return str(b, 2);
}

void set_length_field(str& message, int length) {
    // Grows a shorter message so that the writes to bytes 2 and 3 stay inside its buffer.
    if (message.length() < 4) message += str(static_cast<unsigned char>(0), 4 - message.length());
    char* p = message.c_str_writable();
    p[2] = static_cast<char>(length >> 8 & 0xff);
    p[3] = static_cast<char>(length & 0xff);
}

}  // namespace

stun_message::stun_message(int32_t t, const str& id, bool cookie) : type(t), transaction_id(id), cookie_mode(cookie) {
    if (transaction_id.empty()) transaction_id = random_alnum(cookie_mode ? 12 : 16);
}

void stun_message::parse(const str& bytes, bool cookie) {
    *this = stun_message();
    cookie_mode = cookie;
    raw = bytes;
    int size = bytes.length();
    type = stun_get_u16(bytes, 0);
    int length = stun_get_u16(bytes, 2);
    int id_start = cookie_mode ? 8 : 4;
    // The id is what the length field leaves over: 28 bytes with a length of 8 give 28 - 8 - 8 =
    // 12 with the cookie and 16 without. If nothing is left, the id stays empty.
    int id_length = size - length - id_start;
    if (id_length > 0) transaction_id = bytes.substr(id_start, id_length);
    int at = cookie_mode ? header_size : 4 + transaction_id.length();
    while (at < size) {
        uint16_t t = stun_get_u16(bytes, at);
        int n = stun_get_u16(bytes, at + 2);
        str value = bytes.substr(at + 4, n);
        // Values are padded to a multiple of 4, so one of 5 bytes advances by 4 + 8 = 12.
        at += 4 + ((n + 3) & ~3);
        int slot = slot_of(t);
        if (slot == stun_slot::use_candidate) {
            // An empty slot means absent, and this attribute carries no value, so a fixed text
            // records that it was there.
            slots[slot] = str("use-candidate");
        } else if (slot >= 0) {
            // A repeated attribute overwrites the earlier value.
            slots[slot] = value;
        } else {
            log_message(log_category::sip, 8, "STUN: Unknown message attribute type %d", format_arg_int(t));
            if (t <= 0x7FFF) slots[stun_slot::unknown_types] += u16_bytes(t);
        }
    }
}

void stun_message::add_attribute(uint16_t attribute_type, const str& value) {
    raw += u16_bytes(attribute_type);
    // The length counts the value without its padding: 5 bytes are announced as 5 and followed by
    // 3 zeros.
    raw += u16_bytes(static_cast<uint32_t>(value.length()));
    raw += value;
    int pad = (4 - (value.length() & 3)) & 3;
    if (pad) raw += str(static_cast<unsigned char>(0), pad);
}

str stun_message::serialise() {
    raw = u16_bytes(static_cast<uint32_t>(type));
    // Holds the place of the length, which is set once the attributes are in.
    raw += u16_bytes(0);
    if (cookie_mode) raw += stun_u32_bytes(stun_magic_cookie);
    raw += transaction_id;
    for (int slot : written_slots)
        if (!slots[slot].empty()) add_attribute(slot_types[slot], slots[slot]);
    if (!slots[stun_slot::use_candidate].empty()) add_attribute(attribute_use_candidate, str());
    // Either branch sets the length field. For a header and 12 attribute bytes it becomes 12, or
    // 36 with integrity; a fingerprint then raises the 36 to 44.
    if (!integrity_key.empty())
        stun_append_integrity(raw, integrity_key);
    else
        set_length_field(raw, raw.length() - header_size);
    if (add_fingerprint) stun_append_fingerprint(raw);
    return raw;
}

void stun_append_integrity(str& message, const str& key) {
    // Must come before the HMAC, which is computed over a header that already counts these 24
    // bytes.
    set_length_field(message, message.length() - header_size + integrity_size);
    str mac = hmac_sha1(key, message);
    message += u16_bytes(attribute_message_integrity);
    message += u16_bytes(20);
    message += mac;
}

void stun_append_fingerprint(str& message) {
    set_length_field(message, message.length() - header_size + fingerprint_size);
    uint32_t crc = crc32(message) ^ fingerprint_xor;
    message += u16_bytes(attribute_fingerprint);
    message += u16_bytes(4);
    message += stun_u32_bytes(crc);
}

bool stun_message::check_fingerprint() const {
    // The fingerprint has to be the last 8 bytes. `raw` is used as received, because its length
    // field already counts them.
    int p = raw.length() - fingerprint_size;
    if (p < header_size || stun_get_u16(raw, p) != attribute_fingerprint || stun_get_u16(raw, p + 2) != 4) return false;
    return stun_u32_bytes(crc32(raw.left(p)) ^ fingerprint_xor) == slots[stun_slot::fingerprint];
}

bool stun_message::check_integrity(const str& key) const {
    // A fingerprint behind the integrity attribute moves its start from 24 to 32 bytes before the
    // end.
    int p = raw.length() - (slots[stun_slot::fingerprint].empty() ? integrity_size : integrity_size + fingerprint_size);
    if (p < header_size || stun_get_u16(raw, p) != attribute_message_integrity || stun_get_u16(raw, p + 2) != 20)
        return false;
    str covered = raw.left(p);
    // Puts back the length the sender hashed, before any fingerprint was added: 12 attribute bytes
    // in front give p = 32 and a length of 36.
    set_length_field(covered, p - header_size + integrity_size);
    return secret_equals(hmac_sha1(key, covered), slots[stun_slot::message_integrity]);
}

str stun_address_value(int family, const str& address, int32_t port) {
    str v(static_cast<unsigned char>(0), 1);
    v += static_cast<char>(family);
    v += u16_bytes(static_cast<uint32_t>(port));
    v += address;
    return v;
}

uint16_t stun_message_type(const str& bytes) { return stun_get_u16(bytes, 0); }

bool stun_has_magic_cookie(const str& bytes) {
    return bytes.length() > 7 && bytes.at(4) == 0x21 && bytes.at(5) == 0x12 && bytes.at(6) == 0xA4 &&
           bytes.at(7) == 0x42;
}

uint16_t stun_get_u16(const str& bytes, int index) {
    return static_cast<uint16_t>(bytes.at(index) << 8 | bytes.at(index + 1));
}

str stun_u32_bytes(uint32_t v) {
    char b[4] = {static_cast<char>(v >> 24 & 0xff), static_cast<char>(v >> 16 & 0xff), static_cast<char>(v >> 8 & 0xff),
                 static_cast<char>(v & 0xff)};
    return str(b, 4);
}
