// What the REST fuzz targets share: the bytes that their connection sends
// (through the tunnel sender) and the count of answers in them.
#pragma once

#include <string>

#include "net/ip_adr.h"

inline std::string& fuzz_sent_bytes() {
    static std::string s;
    return s;
}

inline void fuzz_collect(int32_t, const ip_adr&, const str& data) { fuzz_sent_bytes().append(data.view()); }

inline int fuzz_status_lines(const std::string& text) {
    int n = 0;
    for (size_t at = text.find("HTTP/1.1 "); at != std::string::npos; at = text.find("HTTP/1.1 ", at + 1)) ++n;
    return n;
}
