#include "script/natives/header_rules.h"

#include <cctype>

bool is_header_name(const str& name) {
    if (name.empty()) return false;
    for (char c : name.view())
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') return false;
    return true;
}

bool has_line_break(const str& text) { return text.contains_char('\r') || text.contains_char('\n'); }
