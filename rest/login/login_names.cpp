/*
 * Normalizes typed login names and hosts, so that lookups by name and domain see one spelling.
 */
#include "rest/login/login_names.h"

str without_blanks(const str& text) {
    str out;
    for (int i = 0; i < text.length(); ++i) {
        char c = text.at(i);
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') out += c;
    }
    return out;
}

str login_name_part(const str& text) { return without_blanks(text).to_lower(); }

str host_without_port(const str& host) {
    // The colons inside an IPv6 literal are not port separators, so the cut is at the bracket:
    // "[::1]:8080" gives "[::1]", and "pbx.test:8080" gives "pbx.test".
    if (host.at(0) == '[') {
        int end = host.find_char(']');
        return end < 0 ? host : host.left(end + 1);
    }
    int colon = host.find_char(':');
    return colon < 0 ? host : host.left(colon);
}

void split_login_name(const str& name, const str& host, str& local, str& domain) {
    local = login_name_part(name.field(0, '@'));
    domain = login_name_part(name.field(1, '@'));
    if (domain.empty()) domain = login_name_part(host_without_port(host));
}
