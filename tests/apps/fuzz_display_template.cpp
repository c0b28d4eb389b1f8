// Fuzz target for the member display: the template an administrator types
// and the variables that come from the caller's From and the client matter
// code it keyed.
// Input: the template, then after a line feed the value of every variable.
// Beyond not crashing: the display never starts or ends with a blank, and a
// template without "$" and "()" is only trimmed.
#include <cstdint>
#include <cstdlib>

#include "apps/extension/member_caller_display.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 8192) return 0;
    str input(data, static_cast<int>(size));
    str text = input.field(0, '\n');
    str value = input.from_field(1, '\n');
    display_variables v{value, value, value, value, value, value, value};
    str out = expand_display_template(text, v);
    if (!out.empty()) {
        char first = static_cast<char>(out.at(0));
        char last = static_cast<char>(out.at(out.length() - 1));
        if (first == ' ' || first == '\t' || last == ' ' || last == '\t') std::abort();
    }
    if (text.find_char('$') < 0 && text.find(str("()")) < 0 && !(out == text.trim_set(str(" \t\r\n")))) std::abort();
    return 0;
}
