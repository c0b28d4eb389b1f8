/*
 * Wraps two fcntl calls and scans texts character by character. The text functions report unusable
 * input through their normal result, hex_text_value with 0 and element_text with the empty text,
 * so a caller cannot tell that case from a real zero or an empty element.
 */
#include "net/host_utils.h"

#include <fcntl.h>

#include <string_view>

#include "core/ascii_text.h"
#include "core/format.h"
#include "core/split_join.h"

int set_nonblocking(int fd) {
    int flags = fcntl(fd, F_GETFL);
    // F_SETFL replaces the whole set of status flags, so the present ones are read first; writing
    // O_NONBLOCK alone would clear others such as O_APPEND.
    if (flags < 0) return -1;
    return fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

uint32_t hex_text_value(const str& text) {
    uint32_t value = 0;
    for (char c : text.view()) {
        uint32_t d;
        if (c >= '0' && c <= '9')
            d = static_cast<uint32_t>(c - '0');
        else if (c >= 'a' && c <= 'f')
            d = static_cast<uint32_t>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            d = static_cast<uint32_t>(c - 'A' + 10);
        else
            return 0;
        // For "1F" the value is 1 after the first digit, then 1 * 16 + 15 = 31.
        value = value * 16 + d;
    }
    return value;
}

bool in_space_list(const str& word, const str& list) {
    if (list.empty()) return true;
    for (const str& w : split(list, ' '))
        if (w == word) return true;
    return false;
}

namespace {

// The first position of the needle in the text ignoring ASCII case; npos
// when absent.
size_t find_nocase(std::string_view text, std::string_view needle) {
    if (needle.size() > text.size()) return std::string_view::npos;
    for (size_t i = 0; i + needle.size() <= text.size(); ++i) {
        size_t k = 0;
        while (k < needle.size() && ascii_lower(text[i + k]) == ascii_lower(needle[k])) ++k;
        if (k == needle.size()) return i;
    }
    return std::string_view::npos;
}
}  // namespace

str element_text(const str& text, const str& tag) {
    std::string_view v = text.view();
    str open("<%s", format_arg_str(tag));
    str close("</%s>", format_arg_str(tag));
    size_t a = find_nocase(v, open.view());
    size_t b = find_nocase(v, close.view());
    if (a == std::string_view::npos || b == std::string_view::npos || b < a) return str();
    size_t gt = v.substr(a, b - a).find('>');
    if (gt == std::string_view::npos) return str();
    // gt counts from a, hence the sum. With tag "a", "<a x=1>hi</A>" gives a = 0, gt = 6 and b =
    // 9, so two characters are taken from index 7: "hi".
    int from = static_cast<int>(a + gt + 1);
    return text.substr(from, static_cast<int>(b) - from);
}
