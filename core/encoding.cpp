/*
 * Turns raw bytes into text and back: hex, Base64 in two alphabets, and big-endian integers. Both
 * Base64 variants run through one encoder and one decoder, which differ only in the alphabet or
 * table and the padding flag passed in. The decode tables are built at compile time from the
 * encoder's own alphabet strings, so the two directions cannot disagree. The hex readers share one
 * digit lookup whose -1 makes `hex_decode` give up, while `hex_digit_value` turns it into 0.
 */
#include "core/encoding.h"

#include "core/clock.h"

namespace {
int digit_or_minus_one(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

const uint8_t* bytes_of(const str& s) { return reinterpret_cast<const uint8_t*>(s.view().data()); }

constexpr char standard_alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char url_alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

str base64_encode_with(const str& bytes, int groups_per_line, const char* alphabet, bool pad) {
    int n = bytes.length();
    if (n == 0) return str();
    int64_t groups = (static_cast<int64_t>(n) + 2) / 3;
    // Mirrors the loop below: 5 groups at 2 per line take (5 - 1) / 2 = 2 breaks. With 0 the
    // counter matches once, before the first group, hence one break; a negative value never
    // matches.
    int64_t breaks = groups_per_line > 0 ? (groups - 1) / groups_per_line : (groups_per_line == 0 ? 1 : 0);
    int64_t size = groups * 4 + breaks * 2;
    str out;
    out.reserve(static_cast<int>(size));
    const uint8_t* in = bytes_of(bytes);
    char group[4];
    int on_line = 0;
    for (int i = 0; i < n; i += 3) {
        if (on_line == groups_per_line) {
            out.append("\r\n", 2);
            on_line = 0;
        }
        int left = n - i;
        // Three bytes fill 24 bits, read out as four 6-bit indexes; absent bytes count as zero.
        // The lone byte 0x4D gives 0x4D0000, so indexes 19 and 16: "TQ", then "==".
        uint32_t v = static_cast<uint32_t>(in[i]) << 16;
        if (left > 1) v |= static_cast<uint32_t>(in[i + 1]) << 8;
        if (left > 2) v |= in[i + 2];
        group[0] = alphabet[v >> 18 & 63];
        group[1] = alphabet[v >> 12 & 63];
        group[2] = left > 1 ? alphabet[v >> 6 & 63] : '=';
        group[3] = left > 2 ? alphabet[v & 63] : '=';
        int k = 4;
        // Without padding, one left-over byte needs two characters and two need three.
        if (!pad) k = left > 2 ? 4 : left + 1;
        out.append(group, k);
        ++on_line;
    }
    return out;
}

// Values of the alphabet's characters, -1 for every other byte.
struct decode_table {
    int8_t value[256];
    constexpr explicit decode_table(const char* alphabet) : value() {
        // The -1 must come first: a slot left at zero would read as a valid 'A'.
        for (int i = 0; i < 256; ++i) value[i] = -1;
        for (int i = 0; i < 64; ++i) value[static_cast<uint8_t>(alphabet[i])] = static_cast<int8_t>(i);
    }
};
constexpr decode_table standard_values(standard_alphabet);
constexpr decode_table url_values(url_alphabet);

str base64_decode_with(const str& text, const decode_table& table, bool equals_ends) {
    int n = text.length();
    if (n == 0) return str();
    str out;
    // Enough for any input: every four characters give three bytes, and a remainder of up to three
    // gives at most two.
    out.writable(n / 4 * 3 + 3);
    char* o = out.c_str_writable();
    int written = 0;
    const uint8_t* in = bytes_of(text);
    uint32_t bits = 0;
    int count = 0;
    for (int i = 0; i < n; ++i) {
        if (in[i] == '=' && equals_ends) break;
        int v = table.value[in[i]];
        if (v < 0) continue;
        // At most 6 bits wait here before a character, so 32 bits suffice and used ones may fall
        // off the top. "TQ" makes 19 << 6 | 16 = 1232 with 12 bits; shifting by 4 yields 77, 'M',
        // and 4 bits stay unused.
        bits = bits << 6 | static_cast<uint32_t>(v);
        count += 6;
        if (count >= 8) {
            count -= 8;
            o[written++] = static_cast<char>(bits >> count & 255);
        }
    }
    return out.left(written);
}
}  // namespace

int hex_digit_value(int byte) {
    int v = digit_or_minus_one(byte);
    return v < 0 ? 0 : v;
}

str hex_encode(const str& bytes, bool upper) {
    int n = bytes.length();
    if (n == 0) return str();
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    str out(nullptr, 2 * n);
    char* o = out.c_str_writable();
    const uint8_t* in = bytes_of(bytes);
    for (int i = 0; i < n; ++i) {
        o[2 * i] = digits[in[i] >> 4];
        o[2 * i + 1] = digits[in[i] & 15];
    }
    return out;
}

str hex_decode(const str& text) {
    int n = text.length() / 2;
    if (n == 0) return str();
    str out(nullptr, n);
    char* o = out.c_str_writable();
    for (int i = 0; i < n; ++i) {
        int hi = digit_or_minus_one(text.at(2 * i));
        int lo = digit_or_minus_one(text.at(2 * i + 1));
        if (hi < 0 || lo < 0) return str();
        o[i] = static_cast<char>(hi << 4 | lo);
    }
    return out;
}

str hex_text(uint32_t value, int width) {
    char digits[8];
    int n = 0;
    // Collects the lowest digit first, at most eight for 32 bits; testing after the step gives
    // zero its one digit.
    do {
        digits[n++] = "0123456789ABCDEF"[value & 15];
        value >>= 4;
    } while (value);
    str out;
    // Zeros go in front and `right` cuts to the width: 0x1F at width 4 becomes "001F", at width 1
    // "F".
    if (width > 0) out = str('0', 16);
    for (int i = n - 1; i >= 0; --i) out += digits[i];
    return width > 0 ? out.right(width) : out;
}

str time_hex() { return hex_encode(uint_to_bytes(static_cast<uint32_t>(now_ms() / 1000), 4), false); }

str base64_encode(const str& bytes, int groups_per_line) {
    return base64_encode_with(bytes, groups_per_line, standard_alphabet, true);
}

str base64url_encode(const str& bytes, int groups_per_line) {
    return base64_encode_with(bytes, groups_per_line, url_alphabet, false);
}

str base64_decode(const str& text) { return base64_decode_with(text, standard_values, true); }

bool is_base64(const str& text) {
    // `characters` counts '=' as well, so "TQ==" passes with 4 while "TQ=" fails with 3. Once a
    // '=' was seen, only more of them or blanks may follow.
    int characters = 0, padding = 0;
    for (int i = 0; i < text.length(); ++i) {
        int c = text.at(i);
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
        if (c == '=') {
            ++padding;
        } else if (padding > 0 || standard_values.value[c] < 0) {
            return false;
        }
        ++characters;
    }
    return characters % 4 == 0 && padding <= 2;
}

str base64url_decode(const str& text) { return base64_decode_with(text, url_values, false); }

uint32_t bytes_to_uint(const str& bytes) {
    uint32_t v = 0;
    for (int i = 0; i < bytes.length(); ++i) v = v << 8 | static_cast<uint32_t>(bytes.at(i));
    return v;
}

str uint_to_bytes(uint32_t value, int count) {
    if (count <= 0) return str();
    str out(nullptr, count);
    char* o = out.c_str_writable();
    // The remainder keeps the shift below 32, as a wider one is undefined for this type. Counts
    // above 4 therefore repeat the value's bytes in front.
    for (int k = count - 1; k >= 0; --k) o[count - 1 - k] = static_cast<char>(value >> (8 * k % 32) & 255);
    return out;
}

str ulong_to_bytes(uint64_t value, int hex_digits) {
    int count = hex_digits / 2;
    if (count <= 0) return str();
    str out(nullptr, count);
    char* o = out.c_str_writable();
    // Bytes past the eighth are written as zero, since shifting by 64 or more is undefined: 20
    // digits give 10 bytes, the first two zero.
    for (int k = count - 1; k >= 0; --k) o[count - 1 - k] = static_cast<char>(k < 8 ? value >> (8 * k) & 255 : 0);
    return out;
}
