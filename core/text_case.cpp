/*
 * Flips bit 0x20 of ASCII letters in a copy of the text; bytes of multi-byte sequences lie outside
 * both ranges and pass unchanged.
 */
#include "core/text_case.h"

namespace {
str map_ascii(const str& text, char from, char to) {
    str out(text);
    char* p = nullptr;
    for (int i = 0; i < out.length(); ++i) {
        char c = static_cast<char>(out.at(i));
        if (c >= from && c <= to) {
            if (!p) p = out.c_str_writable();
            p[i] = static_cast<char>(c ^ 0x20);
        }
    }
    return out;
}
}  // namespace

str utf8_to_lower(const str& text) { return map_ascii(text, 'A', 'Z'); }
str utf8_to_upper(const str& text) { return map_ascii(text, 'a', 'z'); }
