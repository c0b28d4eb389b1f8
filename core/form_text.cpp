/*
 * Decodes form text in one pass over its bytes, with form_hex_digit giving the value of each of
 * the two bytes after a percent sign.
 */
#include "core/form_text.h"

int form_hex_digit(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 32;
}

str url_decode_form(const str& text, bool keep_plus) {
    str out;
    out.reserve(text.length());
    int n = text.length();
    for (int i = 0; i < n; ++i) {
        int c = text.at(i);
        if (c == '+' && !keep_plus) {
            out += ' ';
        } else if (c == '&') {
            out += '\n';
        } else if (c == '=') {
            out += ':';
        } else if (c == '%' && i + 2 < n) {
            // "%41" gives 4 * 16 + 1 = 65, the letter A; "%zz" gives 32 * 16 + 32 = 544, and 544 %
            // 256 = 32.
            out += static_cast<char>((form_hex_digit(text.at(i + 1)) * 16 + form_hex_digit(text.at(i + 2))) % 256);
            i += 2;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}
