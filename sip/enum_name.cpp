/*
 * Gathers the digits first, then writes them backwards with dots before the domain; a letter ends
 * the work with an empty name.
 */
#include "sip/enum_name.h"

str enum_domain_name(const str& number, const str& domain) {
    str digits;
    for (char c : number.view()) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return str();
        if (c >= '0' && c <= '9') digits += c;
    }
    if (digits.empty()) return str();
    str name;
    for (int i = digits.length() - 1; i >= 0; --i) {
        name += static_cast<char>(digits.at(i));
        name += '.';
    }
    return name + domain;
}
