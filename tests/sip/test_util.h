// Helpers shared by the SIP tests: readable str values in failure messages
// and literals with CR LF line ends.
#pragma once

#include <initializer_list>

#include "../core/str_test_util.h"
#include "core/str.h"

// The lines joined with CR LF after each.
inline str crlf_lines(std::initializer_list<const char*> lines) {
    str out;
    for (const char* l : lines) {
        out += l;
        out += "\r\n";
    }
    return out;
}
