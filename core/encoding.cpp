#include "core/encoding.h"

namespace {
int hex_digit_value(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
}  // namespace

str hex_encode(const str& bytes, bool upper) {
    int n = bytes.length();
    if (n == 0) return str();
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    str out(nullptr, 2 * n);
    char* o = out.c_str_writable();
    const auto* in = reinterpret_cast<const uint8_t*>(bytes.view().data());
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
        int hi = hex_digit_value(text.at(2 * i));
        int lo = hex_digit_value(text.at(2 * i + 1));
        if (hi < 0 || lo < 0) return str();
        o[i] = static_cast<char>(hi << 4 | lo);
    }
    return out;
}
