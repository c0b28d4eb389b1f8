// Byte tests and bounds of ASCII text: the one copy of the small helpers
// that the protocol parsers share (SIP, SDP, URIs, host names).
//
// They look at single bytes and never at a locale: a byte of a multi-byte
// UTF-8 sequence is neither a letter nor a space here.  Views are borrowed;
// nothing is copied.
#pragma once

#include <cstddef>
#include <string_view>

// Space, tab, CR or LF: the white space of SIP and SDP lines.
constexpr bool ascii_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
constexpr bool ascii_digit(char c) { return c >= '0' && c <= '9'; }
constexpr bool ascii_hex_digit(char c) { return ascii_digit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'); }
// 'A' to 'Z' lowered; every other byte as it is.
constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Equal texts when ASCII letters are compared ignoring case.
constexpr bool ascii_equal_nocase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    return true;
}

// The view without the ascii_space bytes at both ends.
constexpr std::string_view trim_space(std::string_view v) {
    while (!v.empty() && ascii_space(v.front())) v.remove_prefix(1);
    while (!v.empty() && ascii_space(v.back())) v.remove_suffix(1);
    return v;
}

// Narrows [from, to) of `v` past the ascii_space bytes at both ends.
constexpr void trim_space_bounds(std::string_view v, size_t& from, size_t& to) {
    while (from < to && ascii_space(v[from])) ++from;
    while (to > from && ascii_space(v[to - 1])) --to;
}
