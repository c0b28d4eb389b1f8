/*
 * Writes the numbers and bindings of an answer and takes a request's identifiers apart. The
 * reading side consumes: snmp_read_subid cuts what it has read off the string it is given, so a
 * caller can loop until that string is empty. snmp_oid_contents does this on a copy, to check each
 * sub-identifier before it accepts an identifier.
 */
#include "interfaces/snmp/snmp_ber.h"

#include "core/ber.h"

str snmp_ber_integer(int32_t value) {
    uint8_t bytes[4];
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(static_cast<uint32_t>(value) >> (24 - 8 * i));
    // Drop a leading byte while the next one carries the same sign.
    int first = 0;
    // 300 is 00 00 01 2C: two zero bytes go, 01 stops the loop. The bound of 3 keeps one byte for
    // 0 and -1.
    while (first < 3 && ((bytes[first] == 0x00 && (bytes[first + 1] & 0x80) == 0) ||
                         (bytes[first] == 0xff && (bytes[first + 1] & 0x80) != 0)))
        ++first;
    return ber_write_tlv(ber_integer, str(bytes + first, 4 - first));
}

uint32_t snmp_ber_to_uint(const str& contents) {
    uint32_t value = 0;
    for (int i = 0; i < contents.length(); ++i) value = (value << 8) | static_cast<uint8_t>(contents.at(i));
    return value;
}

int64_t snmp_read_subid(str& contents) {
    int64_t value = 0;
    for (int i = 0; i < contents.length() && i < snmp_subid_max_bytes; ++i) {
        uint8_t byte = static_cast<uint8_t>(contents.at(i));
        // 81 FD 59 gives 1, then 1 * 128 + 125 = 253, then 253 * 128 + 89 = 32473.
        value = (value << 7) | (byte & 0x7f);
        if ((byte & 0x80) == 0) {
            contents = contents.mid(i + 1);
            return value;
        }
    }
    if (contents.empty()) return 0;
    // A further read would now return 0, not -1, so test each result.
    contents = str();
    return -1;
}

bool snmp_oid_contents(const str& identifier, str& contents) {
    if (identifier.length() < 2 || static_cast<uint8_t>(identifier.at(0)) != snmp_tag_oid) return false;
    int length = static_cast<uint8_t>(identifier.at(1));
    if (length >= 0x80 || 2 + length > identifier.length()) return false;
    contents = identifier.substr(2, length);
    for (str rest = contents; !rest.empty();)
        if (snmp_read_subid(rest) < 0) return false;
    return true;
}

void snmp_append_int_binding(str& bindings, const str& identifier, int32_t value) {
    bindings += ber_write_tlv(ber_sequence, identifier + snmp_ber_integer(value));
}

void snmp_append_string_binding(str& bindings, const str& identifier, const str& value) {
    bindings += ber_write_tlv(ber_sequence, identifier + ber_write_tlv(ber_octet_string, value));
}
