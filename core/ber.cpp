/*
 * Takes one tag-length-value element off the front of a byte buffer, or builds one from a tag and
 * a value. A successful read shortens the buffer by that element, so repeated calls walk through a
 * sequence.
 */
#include "core/ber.h"

bool ber_read_tlv(str& buffer, int32_t& tag, str& value) {
    const int64_t available = buffer.length();
    if (available < 2) return false;
    tag = buffer.at(0);
    const int first = buffer.at(1);
    int64_t header = 2;
    uint32_t length = static_cast<uint32_t>(first);
    if (first & 0x80) {
        const int count = first & 7;
        header += count;
        if (available < header) return false;
        length = 0;
        for (int i = 0; i < count; ++i) length = (length << 8) | static_cast<uint32_t>(buffer.at(2 + i));
    }
    // With 30 82 01 00 in front, count is 2, header 4 and length 256, so 260 bytes must be there.
    // Past this check the length is no more than the buffer's, so the casts to int keep its value.
    if (available - header < static_cast<int64_t>(length)) return false;
    const int start = static_cast<int>(header);
    const int size = static_cast<int>(length);
    value = buffer.substr_shared(start, size);
    buffer = buffer.substr_shared(start + size, buffer.length() - start - size);
    return true;
}

str ber_write_tlv(int32_t tag, const str& value) {
    const uint32_t n = static_cast<uint32_t>(value.length());
    str out;
    // Six is the tag byte plus the longest length form, 0x84 and four bytes.
    out.reserve(value.length() + 6);
    out += static_cast<char>(tag);
    if (n < 0x80) {
        out += static_cast<char>(n);
    } else if (n <= 0xff) {
        out += static_cast<char>(0x81);
        out += static_cast<char>(n);
    } else if (n <= 0xffff) {
        out += static_cast<char>(0x82);
        for (int shift : {8, 0}) out += static_cast<char>(n >> shift);
    } else {
        out += static_cast<char>(0x84);
        for (int shift : {24, 16, 8, 0}) out += static_cast<char>(n >> shift);
    }
    out += value;
    return out;
}
