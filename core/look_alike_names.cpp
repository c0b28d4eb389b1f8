// The look-alike key of a name (see the header).
#include "core/look_alike_names.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "core/utf8.h"

namespace {

struct code_range {
    uint32_t first, last;
};

// Characters that show as nothing or as blank space: dropped.
constexpr code_range invisible[] = {
    {0x0000, 0x0020},   {0x007F, 0x00A0},   {0x00AD, 0x00AD},   {0x034F, 0x034F}, {0x061C, 0x061C},
    {0x115F, 0x1160},   {0x1680, 0x1680},   {0x17B4, 0x17B5},   {0x180B, 0x180E}, {0x2000, 0x200F},
    {0x2028, 0x202F},   {0x205F, 0x206F},   {0x3000, 0x3000},   {0x3164, 0x3164}, {0xFE00, 0xFE0F},
    {0xFEFF, 0xFEFF},   {0xFFA0, 0xFFA0},   {0xFFF9, 0xFFFB},   {0x1D173, 0x1D17A}, {0xE0000, 0xE0FFF},
};

// Single characters that show as a plain Latin letter (or letters): the
// compatibility forms outside the full-width and mathematical blocks, and
// the Greek, Cyrillic, Armenian and Latin letters that look like them.
// Ascending by code point.
struct look_alike {
    uint32_t code;
    const char* shown;
};
constexpr look_alike look_alikes[] = {
    {0x0131, "i"}, {0x017F, "s"}, {0x01C0, "l"}, {0x0251, "a"}, {0x0261, "g"}, {0x0269, "i"},
    {0x0391, "A"}, {0x0392, "B"}, {0x0395, "E"}, {0x0396, "Z"}, {0x0397, "H"}, {0x0399, "I"},
    {0x039A, "K"}, {0x039C, "M"}, {0x039D, "N"}, {0x039F, "O"}, {0x03A1, "P"}, {0x03A4, "T"},
    {0x03A5, "Y"}, {0x03A7, "X"}, {0x03B1, "a"}, {0x03B9, "i"}, {0x03BA, "k"}, {0x03BD, "v"},
    {0x03BF, "o"}, {0x03C1, "p"}, {0x03C5, "u"}, {0x03C7, "x"}, {0x03F2, "c"}, {0x03F3, "j"},
    {0x03F9, "C"}, {0x0405, "S"}, {0x0406, "I"}, {0x0408, "J"}, {0x0410, "A"}, {0x0412, "B"},
    {0x0415, "E"}, {0x041A, "K"}, {0x041C, "M"}, {0x041D, "H"}, {0x041E, "O"}, {0x0420, "P"},
    {0x0421, "C"}, {0x0422, "T"}, {0x0425, "X"}, {0x0430, "a"}, {0x0435, "e"}, {0x043E, "o"},
    {0x0440, "p"}, {0x0441, "c"}, {0x0443, "y"}, {0x0445, "x"}, {0x0455, "s"}, {0x0456, "i"},
    {0x0458, "j"}, {0x04AE, "Y"}, {0x04BB, "h"}, {0x04C0, "I"}, {0x04CF, "l"}, {0x0501, "d"},
    {0x051B, "q"}, {0x051D, "w"}, {0x0570, "h"}, {0x0578, "n"}, {0x057D, "u"}, {0x0585, "o"},
    {0x2102, "C"}, {0x210A, "g"}, {0x210B, "H"}, {0x210C, "H"}, {0x210D, "H"}, {0x210E, "h"},
    {0x2110, "I"}, {0x2111, "I"}, {0x2112, "L"}, {0x2113, "l"}, {0x2115, "N"}, {0x2119, "P"},
    {0x211A, "Q"}, {0x211B, "R"}, {0x211C, "R"}, {0x211D, "R"}, {0x2124, "Z"}, {0x2126, "\xCE\xA9"},
    {0x2128, "Z"}, {0x212A, "K"}, {0x212B, "\xC3\x85"}, {0x212C, "B"}, {0x212D, "C"}, {0x212F, "e"},
    {0x2130, "E"}, {0x2131, "F"}, {0x2133, "M"}, {0x2134, "o"}, {0x2139, "i"}, {0x2145, "D"},
    {0x2146, "d"}, {0x2147, "e"}, {0x2148, "i"}, {0x2149, "j"}, {0xFB00, "ff"}, {0xFB01, "fi"},
    {0xFB02, "fl"}, {0xFB03, "ffi"}, {0xFB04, "ffl"}, {0xFB05, "st"}, {0xFB06, "st"},
};
static_assert(std::is_sorted(std::begin(look_alikes), std::end(look_alikes),
                             [](const look_alike& a, const look_alike& b) { return a.code < b.code; }));

bool is_invisible(uint32_t code) {
    return std::any_of(std::begin(invisible), std::end(invisible),
                       [code](const code_range& r) { return code >= r.first && code <= r.last; });
}

// The code point of a well-formed sequence of `length` bytes.
uint32_t decode(const uint8_t* p, int length) {
    if (length == 1) return p[0];
    uint32_t code = p[0] & (0xFF >> (length + 1));
    for (int i = 1; i < length; ++i) code = code << 6 | (p[i] & 0x3F);
    return code;
}

// What a reader sees for the character, as plain text when it folds;
// false when it stays as it is.
bool fold(uint32_t code, str& out) {
    if (code >= 0xFF01 && code <= 0xFF5E) {  // full-width forms of ASCII
        out += static_cast<char>(code - 0xFEE0);
        return true;
    }
    if (code >= 0x1D400 && code <= 0x1D6A3) {  // mathematical letters, 52 to a style
        const uint32_t letter = (code - 0x1D400) % 52;
        out += static_cast<char>(letter < 26 ? 'A' + letter : 'a' + letter - 26);
        return true;
    }
    if (code >= 0x1D7CE && code <= 0x1D7FF) {  // mathematical digits, 10 to a style
        out += static_cast<char>('0' + (code - 0x1D7CE) % 10);
        return true;
    }
    const look_alike* found =
        std::lower_bound(std::begin(look_alikes), std::end(look_alikes), code,
                         [](const look_alike& entry, uint32_t value) { return entry.code < value; });
    if (found == std::end(look_alikes) || found->code != code) return false;
    out += found->shown;
    return true;
}

// The name with its invisible characters dropped and its look-alikes
// folded.
str folded(const str& name) {
    str shown;
    const uint8_t* p = reinterpret_cast<const uint8_t*>(name.view().data());
    const int n = name.length();
    for (int i = 0; i < n;) {
        const int length = utf8_sequence_length(p + i, n - i);
        if (length == 0) {
            shown += static_cast<char>(p[i]);
            ++i;
            continue;
        }
        const uint32_t code = decode(p + i, length);
        if (!is_invisible(code) && !fold(code, shown)) shown += str(reinterpret_cast<const char*>(p + i), length);
        i += length;
    }
    return shown;
}

}  // namespace

// Folded before lower-casing (a capital Greek Zeta is a Z) and after it (a
// capital Cyrillic U lower-cases to the Cyrillic letter that looks like a
// y); what the second pass leaves folds no further, so the key of a key is
// the key.
str look_alike_key(const str& name) { return folded(folded(name).to_lower()).to_lower(); }
