/*
 * Appends typed, named elements to a byte string and frames a run of them as a document. The
 * appenders write the type byte and name through one helper, then the payload, numbers low byte
 * first. An inner document must be finished before it is appended, because its length prefix is
 * computed from its complete elements.
 */
#include "core/bson_writer.h"

#include <bit>

namespace {

void little_endian(str& out, uint64_t value, int bytes) {
    // Shifting the value gives the same bytes whatever the host's byte order: 300 in 4 bytes
    // becomes 2c 01 00 00.
    for (int i = 0; i < bytes; ++i) out.append(static_cast<char>((value >> (8 * i)) & 0xff));
}

void element_head(str& out, char type, std::string_view name) {
    out.append(type);
    out.append(name.data(), static_cast<int>(name.size()));
    out.append('\0');
}

}  // namespace

void bson_append_string(str& out, std::string_view name, const str& value) {
    element_head(out, 0x02, name);
    // The length counts the closing zero byte but not itself: "abc" is stored as 4, then 61 62 63
    // 00.
    little_endian(out, static_cast<uint32_t>(value.length() + 1), 4);
    out += value;
    out.append('\0');
}

void bson_append_int32(str& out, std::string_view name, int32_t value) {
    element_head(out, 0x10, name);
    little_endian(out, static_cast<uint32_t>(value), 4);
}

void bson_append_int64(str& out, std::string_view name, int64_t value) {
    element_head(out, 0x12, name);
    little_endian(out, static_cast<uint64_t>(value), 8);
}

void bson_append_double(str& out, std::string_view name, double value) {
    element_head(out, 0x01, name);
    little_endian(out, std::bit_cast<uint64_t>(value), 8);
}

void bson_append_bool(str& out, std::string_view name, bool value) {
    element_head(out, 0x08, name);
    out.append(value ? '\x01' : '\0');
}

void bson_append_object_id(str& out, std::string_view name, const str& id) {
    element_head(out, 0x07, name);
    for (int i = 0; i < 12; ++i) out.append(static_cast<char>(id.at(i)));
}

void bson_append_datetime(str& out, std::string_view name, int64_t ms) {
    element_head(out, 0x09, name);
    little_endian(out, static_cast<uint64_t>(ms), 8);
}

void bson_append_document(str& out, std::string_view name, const str& document) {
    element_head(out, 0x03, name);
    out += document;
}

void bson_append_array(str& out, std::string_view name, const str& document) {
    element_head(out, 0x04, name);
    out += document;
}

str bson_document(const str& elements) {
    str out;
    // The 5 is this 4-byte length plus the closing zero, so an empty document is 05 00 00 00 00.
    little_endian(out, static_cast<uint32_t>(elements.length() + 5), 4);
    out += elements;
    out.append('\0');
    return out;
}
