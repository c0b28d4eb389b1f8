#include "interfaces/management/mariadb_packets.h"

#include "crypto/digest.h"

int32_t mariadb_packet_length(const str& input) {
    if (input.length() < 4) return 0;
    int32_t length = input.at(0) | (input.at(1) << 8) | (input.at(2) << 16);
    return input.length() - 4 < length ? 0 : length + 4;
}

bool mariadb_read_lenenc_int(str& input, uint64_t& value, bool& null) {
    null = false;
    int first = input.at(0);
    if (input.empty() || first == 0xFF) return false;
    int bytes = first == 0xFC ? 2 : first == 0xFD ? 3 : first == 0xFE ? 8 : 0;
    if (input.length() < 1 + bytes) return false;
    if (bytes == 0) {
        null = first == 0xFB;
        value = null ? 0 : static_cast<uint64_t>(first);
    } else {
        value = 0;
        for (int i = 0; i < bytes; ++i) value |= static_cast<uint64_t>(input.at(1 + i)) << (8 * i);
    }
    input = input.mid(1 + bytes);
    return true;
}

str mariadb_read_lenenc_string(str& input) {
    str rest = input;
    uint64_t length = 0;
    bool null = false;
    if (!mariadb_read_lenenc_int(rest, length, null)) return str();
    if (null) {
        input = rest;
        return str();
    }
    if (length > static_cast<uint64_t>(rest.length())) return str();
    str out = rest.left(static_cast<int>(length));
    input = rest.mid(static_cast<int>(length));
    return out;
}

str mariadb_read_cstring(str& input) {
    int end = input.find_char('\0');
    if (end < 0) {
        input = str();
        return str();
    }
    str out = input.left(end);
    input = input.mid(end + 1);
    return out;
}

str mariadb_int32_le(uint32_t value) {
    str out;
    for (int i = 0; i < 4; ++i) out.append(static_cast<char>((value >> (8 * i)) & 0xff));
    return out;
}

str mariadb_native_password(const str& password, const str& scramble) {
    str stage1 = sha1_raw(password);
    str stage2 = sha1_raw(stage1);
    str mask = sha1_raw(scramble.left(20) + stage2);
    str out;
    for (int i = 0; i < 20; ++i) out.append(static_cast<char>(stage1.at(i) ^ mask.at(i)));
    return out;
}
