/*
 * Decides whether the origin a web request names belongs to this installation, and builds the
 * origin of the request itself. An Origin text is first split into authority, host and port; one
 * that cannot be split is refused before anything else is looked at. A split origin is accepted if
 * the configured list holds it, if its authority equals the Host header, or if both its port and
 * its host are the installation's own. The settings are read anew on each call, and nothing is
 * kept between calls.
 */
#include "web/own_origins.h"

#include "accounts/account_lookup.h"
#include "net/ip_adr.h"
#include "system/registry.h"
#include "web/http_request.h"

namespace {
// An origin taken apart: its authority ("host[:port]"), its host (without
// brackets) and its port, all in lower case.
struct origin_parts {
    str authority;
    str host;
    int32_t port = 0;
};

// At most five digits, so the number stays small enough to convert; the range itself is checked by
// the caller, where 65535 passes and 65536 does not.
bool is_digits(const str& text) {
    if (text.empty() || text.length() > 5) return false;
    for (int i = 0; i < text.length(); ++i)
        if (text.at(i) < '0' || text.at(i) > '9') return false;
    return true;
}

// False for anything but scheme, "://" and an authority without user,
// path, query or fragment.
bool split_origin(const str& origin, origin_parts& out) {
    // Lower case throughout, because the results are later compared with other lower-case texts by
    // plain equality.
    str lower = origin.to_lower();
    int32_t default_port = 0;
    if (lower.left(7) == "http://") {
        out.authority = lower.mid(7);
        default_port = 80;
    } else if (lower.left(8) == "https://") {
        out.authority = lower.mid(8);
        default_port = 443;
    } else {
        return false;
    }
    const str& a = out.authority;
    if (a.empty()) return false;
    for (int i = 0; i < a.length(); ++i)
        if (a.at(i) <= ' ' || a.at(i) == 0x7F || a.at(i) == '/' || a.at(i) == '?' || a.at(i) == '#' ||
            a.at(i) == '@' || a.at(i) == '\\')
            return false;
    str port;
    // An IPv6 literal has colons of its own, so its port is looked for only behind the bracket:
    // "[::1]:8443" gives host "::1" and port 8443.
    if (a.at(0) == '[') {
        int end = a.find_char(']');
        if (end < 0) return false;
        out.host = a.substr(1, end - 1);
        str rest = a.mid(end + 1);
        if (!rest.empty() && (rest.at(0) != ':' || !is_digits(port = rest.mid(1)))) return false;
    } else {
        int colon = a.find_char(':');
        out.host = colon < 0 ? a : a.left(colon);
        // A colon must be followed by digits, so "host:" is refused rather than given the default
        // port.
        if (colon >= 0 && !is_digits(port = a.mid(colon + 1))) return false;
    }
    out.port = port.empty() ? default_port : port.to_int();
    return !out.host.empty() && out.port > 0 && out.port < 65536;
}

str host_header(const http_request& c) { return header_value(c.request, "Host", {}, ':', whitespace_str.view()).to_lower(); }

bool is_web_port(const http_request& c, int32_t port) {
    return port == c.local.port || port == ctrl_read_registry(setting_ip_http_port).to_int() ||
           port == ctrl_read_registry(setting_ip_https_port).to_int();
}

// Expects the host in lower case and without brackets, as split_origin leaves it.
bool is_own_host(const http_request& c, const str& host) {
    return host == "localhost" || host == c.host.to_lower() ||
           (!c.local.address.empty() && host == ip_bytes_to_string(c.local.address, false)) ||
           find_domain_exact(host) != 0;
}

bool listed(const str& origin) {
    str list = ctrl_read_registry(setting_cors_origins);
    for (int i = 0;; ++i) {
        // Entries are separated by whitespace and must equal the whole origin in any case; there
        // are no wildcards.
        str entry = list.field_of_set(i, whitespace_str);
        if (entry.empty()) return false;
        if (entry.equals_nocase(origin)) return true;
    }
}
}  // namespace

bool is_own_origin(const http_request& c, const str& origin) {
    origin_parts o;
    if (!split_origin(origin, o)) return false;
    if (listed(origin)) return true;
    if (o.authority == host_header(c)) return true;
    // Reached for example when a page from the HTTP port calls the HTTPS port: the authorities
    // differ, yet both ports and the host are the installation's.
    return is_web_port(c, o.port) && is_own_host(c, o.host);
}

str request_origin(const http_request& c) {
    str host = host_header(c);
    if (host.empty()) host = c.local.to_string();
    return str("%s://%s", format_arg_cstr(c.is_tls ? "https" : "http"), format_arg_str(host));
}

bool from_own_site(const http_request& c) {
    const bool own_origin = !c.origin.empty() && is_own_origin(c, c.origin);
    if (!c.origin.empty() && !own_origin) return false;
    const str site = header_value(c.request, "Sec-Fetch-Site", {}, ':', whitespace_str.view());
    if (site == "cross-site") return false;
    // "same-site" also covers sibling host names, so it needs an Origin that was recognised; the
    // other values, and a missing header, pass here.
    return !(site == "same-site") || own_origin;
}
