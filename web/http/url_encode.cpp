/*
 * Percent-encodes text byte by byte, copying the characters listed in the header and escaping the
 * rest.
 */
#include "web/http/url_encode.h"

str url_encode(const str& text) {
    static const char digits[] = "0123456789abcdef";
    str out;
    out.reserve(text.length());
    for (int i = 0; i < text.length(); ++i) {
        int c = text.at(i);
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                     c == '.' || c == '-';
        if (plain) {
            out += static_cast<char>(c);
        } else {
            // The high and low four bits each pick a digit: '/' is 0x2F, so 2 and 15 give "%2f".
            const char esc[3] = {'%', digits[c >> 4], digits[c & 15]};
            out.append(esc, 3);
        }
    }
    return out;
}
