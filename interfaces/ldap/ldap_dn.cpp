#include "interfaces/ldap/ldap_dn.h"

#include <cstring>

namespace {

// Whether the byte is one of the set (NUL never is: strchr would find the
// set's own end).
bool in_set(int c, const char* set) { return c != 0 && std::strchr(set, c) != nullptr; }

// Bytes that make a value need escaping wherever they stand.
bool forces_escape(int c) { return c == 0 || in_set(c, "\"+,;<>\\"); }

bool needs_escape(const str& value) {
    const int n = value.length();
    if (n == 0) return false;
    if (value.at(0) == ' ' || value.at(0) == '#' || value.at(n - 1) == ' ') return true;
    for (int i = 0; i < n; ++i)
        if (forces_escape(value.at(i))) return true;
    return false;
}

}  // namespace

str ldap_escape_dn_value(const str& value) {
    if (!needs_escape(value)) return value;
    const int n = value.length();
    str out;
    out.reserve(n * 2);
    for (int i = 0; i < n; ++i) {
        const int c = value.at(i);
        const bool edge_blank = c == ' ' && (i == 0 || i == n - 1);
        if (edge_blank || (c == '#' && i == 0) || in_set(c, "\"+,;<=>\\")) out += '\\';
        out += static_cast<char>(c);
    }
    return out;
}

str ldap_unescape_dn_value(const str& value) { return value.contains_char('\\') ? ldap_remove_escapes(value) : value; }

str ldap_remove_escapes(const str& value) {
    const int n = value.length();
    str out;
    out.reserve(n);
    for (int i = 0; i < n; ++i) {
        if (value.at(i) == '\\' && i + 1 < n) ++i;
        out += static_cast<char>(value.at(i));
    }
    return out;
}
