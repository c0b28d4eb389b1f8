/*
 * Checks UTF-8 strictly and converts it leniently. The validity check walks a string by the length
 * that the sequence test returns, so both share one definition of well-formed; the conversion to
 * UTF-16 uses its own looser lead-byte ranges and never consults that test.
 */
#include "core/utf8.h"

namespace {
inline bool is_continuation(int b) { return (b & 0xC0) == 0x80; }
}  // namespace

int utf8_sequence_length(const uint8_t* p, int left) {
    // The bound on i is tested before the byte is read, so a sequence cut off by the end yields 0.
    auto cont = [&](int i, int lo = 0x80, int hi = 0xBF) { return i < left && p[i] >= lo && p[i] <= hi; };
    int b = p[0];
    if (b < 0x80) return 1;
    if (b >= 0xC2 && b <= 0xDF) return cont(1) ? 2 : 0;
    // After E0 a second byte below A0 would be an overlong form of a value under 0x800.
    if (b == 0xE0) return cont(1, 0xA0, 0xBF) && cont(2) ? 3 : 0;
    if ((b >= 0xE1 && b <= 0xEC) || b == 0xEE || b == 0xEF) return cont(1) && cont(2) ? 3 : 0;
    // ED followed by A0 or more would encode a surrogate, D800 to DFFF.
    if (b == 0xED) return cont(1, 0x80, 0x9F) && cont(2) ? 3 : 0;
    if (b == 0xF0) return cont(1, 0x90, 0xBF) && cont(2) && cont(3) ? 4 : 0;
    if (b >= 0xF1 && b <= 0xF3) return cont(1) && cont(2) && cont(3) ? 4 : 0;
    // F4 followed by 90 or more would pass U+10FFFF.
    if (b == 0xF4) return cont(1, 0x80, 0x8F) && cont(2) && cont(3) ? 4 : 0;
    return 0;
}

bool str::is_valid_utf8() const {
    const auto* p = reinterpret_cast<const uint8_t*>(view().data());
    int n = length();
    for (int i = 0; i < n;) {
        if (p[i] < 0x80) {
            ++i;
            continue;
        }
        int k = utf8_sequence_length(p + i, n - i);
        if (k == 0) return false;
        i += k;
    }
    return true;
}

str utf8_encode_unit(uint16_t unit) {
    if (unit < 0x80) return str(static_cast<char>(unit), 1);
    if (unit < 0x800) return str(static_cast<char>(0xC0 | unit >> 6), static_cast<char>(0x80 | (unit & 0x3F)));
    return str(static_cast<char>(0xE0 | unit >> 12), static_cast<char>(0x80 | (unit >> 6 & 0x3F)),
               static_cast<char>(0x80 | (unit & 0x3F)));
}

str utf8_to_utf16le(const str& text) {
    int n = text.length();
    str out;
    // Enough for any input, since a byte yields at most one unit of two bytes.
    out.reserve(2 * n);
    auto put = [&out](int unit) {
        out += static_cast<char>(unit & 255);
        out += static_cast<char>(unit >> 8 & 255);
    };
    for (int i = 0; i < n;) {
        int b = text.at(i);
        if (b >= 0xC0 && b <= 0xDF) {
            if (i + 1 < n && is_continuation(text.at(i + 1))) put((b & 0x1F) << 6 | (text.at(i + 1) & 0x3F));
            // Skips the length the lead byte announces even when nothing was put: C3 41 42 gives
            // only the unit 0042.
            i += 2;
        } else if (b >= 0xE0 && b <= 0xEF) {
            if (i + 2 < n && is_continuation(text.at(i + 1)) && is_continuation(text.at(i + 2)))
                put((b & 0x0F) << 12 | (text.at(i + 1) & 0x3F) << 6 | (text.at(i + 2) & 0x3F));
            i += 3;
        } else if (b >= 0xF0 && b <= 0xFD) {
            i += b <= 0xF7 ? 4 : b <= 0xFB ? 5 : 6;
        } else {
            put(b);
            ++i;
        }
    }
    return out;
}
