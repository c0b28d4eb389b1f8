// Helpers of the crypto tests: running a reference peer (openssl, python3)
// in the test's temporary working directory, files, and hex text.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/encoding.h"
#include "core/str.h"
#include "tests/core/peer.h"
#include "tests/run_command.h"
#include "tests/test_util.h"

inline str unhex(const char* text) { return hex_decode(str(text)); }
inline std::string hex(const str& bytes) { return to_std(hex_encode(bytes, false)); }

// The bytes of a colon-separated hex block that follows the line starting
// with `label` in the text output of "openssl rsa -text" or "openssl ec
// -text" (indented continuation lines).
inline str openssl_text_bytes(const std::string& text, const std::string& label) {
    std::istringstream in(text);
    std::string line, digits;
    bool inside = false;
    while (std::getline(in, line)) {
        if (!inside) {
            if (line.rfind(label, 0) == 0) inside = true;
            continue;
        }
        if (line.empty() || (line[0] != ' ' && line[0] != '\t')) break;
        for (char c : line) {
            if (isxdigit(static_cast<unsigned char>(c))) digits += c;
        }
    }
    return hex_decode(to_str(digits));
}

// Value of a "name: 65537 (0x10001)" line.
inline str openssl_text_small(const std::string& text, const std::string& label) {
    size_t at = text.find(label);
    if (at == std::string::npos) return str();
    size_t open = text.find("(0x", at);
    size_t close = text.find(')', open);
    std::string digits = text.substr(open + 3, close - open - 3);
    if (digits.size() % 2) digits = "0" + digits;
    return hex_decode(to_str(digits));
}
