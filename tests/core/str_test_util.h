// Helpers shared by the core tests: readable str values in failure messages
// and byte strings with embedded zero bytes.
#pragma once

#include <ostream>
#include <string>

#include "core/str.h"

// Prints a str as a quoted C-like literal (bytes outside 32-126 as \xNN).
inline void PrintTo(const str& s, std::ostream* os) {
    static const char hex[] = "0123456789abcdef";
    *os << '"';
    for (int i = 0; i < s.length(); ++i) {
        int c = s.at(i);
        if (c >= 32 && c < 127 && c != '"' && c != '\\') {
            *os << static_cast<char>(c);
        } else {
            *os << "\\x" << hex[c >> 4] << hex[c & 15];
        }
    }
    *os << '"';
}

// A str of exactly the bytes of a literal (zero bytes included).
template <size_t N>
str bytes_of(const char (&literal)[N]) {
    return str(literal, static_cast<int>(N - 1));
}

inline str to_str(const std::string& s) { return str(s.data(), static_cast<int>(s.size())); }
inline std::string to_std(const str& s) { return std::string(s.view()); }
