// Helpers shared by the SIP tests: readable str values in failure messages
// and literals with CR LF line ends.
#pragma once

#include <ostream>
#include <string>

#include "core/str.h"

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

inline std::string to_std(const str& s) { return std::string(s.view()); }
inline str to_str(const std::string& s) { return str(s.data(), static_cast<int>(s.size())); }

// The lines joined with CR LF after each.
inline str crlf_lines(std::initializer_list<const char*> lines) {
    str out;
    for (const char* l : lines) {
        out += l;
        out += "\r\n";
    }
    return out;
}
