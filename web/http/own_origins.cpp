/*
 * Decides whether an Origin belongs to the installation and whether a request was made by one of
 * its pages. is_own_origin lets split_origin check the form and lower the case first, then accepts
 * the origin by the configured list, by the request's Host, or by an own host name on a web port.
 * from_own_site builds on that and adds the browser's Sec-Fetch-Site words, while request_origin
 * goes the other way and writes an origin from the connection. Nothing is kept between calls: the
 * settings are read anew on each check.
 */
#include "web/http/own_origins.h"

#include "accounts/account_lookup.h"
#include "core/split_join.h"
#include "net/ip_adr.h"
#include "system/registry.h"
#include "web/http_request.h"

namespace {
// An origin taken apart: its host (without brackets) and port, in lower
// case, the port's text as it is written (empty for none) and its number
// (the scheme's default for none).
struct origin_parts {
    str host;
    str port_text;
    int32_t port = 0;
};

bool is_digits(const str& text) {
    // Five digits keep to_int far from overflow; "99999" passes here and fails the range check at
    // the end of split_origin.
    if (text.empty() || text.length() > 5) return false;
    for (int i = 0; i < text.length(); ++i)
        if (text.at(i) < '0' || text.at(i) > '9') return false;
    return true;
}

// False for anything but scheme, "://" and an authority without user,
// path, query or fragment.
bool split_origin(const str& origin, origin_parts& out) {
    str lower = origin.to_lower();
    str authority;
    int32_t default_port = 0;
    if (lower.left(7) == "http://") {
        authority = lower.mid(7);
        default_port = 80;
    } else if (lower.left(8) == "https://") {
        authority = lower.mid(8);
        default_port = 443;
    } else {
        return false;
    }
    if (authority.empty()) return false;
    for (int i = 0; i < authority.length(); ++i) {
        const int b = authority.at(i);
        if (b <= ' ' || b == 0x7F || b == '/' || b == '?' || b == '#' || b == '@' || b == '\\') return false;
    }
    const host_port parts = split_host_port(authority);
    if (!parts.well_formed || parts.host.empty()) return false;
    if (parts.has_port && !is_digits(parts.port)) return false;
    out.host = parts.host;
    out.port_text = parts.port;
    out.port = parts.port.empty() ? default_port : parts.port.to_int();
    return out.port > 0 && out.port < 65536;
}

// The origin names the request's own Host, its host and its port as the
// Host writes them.
bool is_request_host(const http_request& c, const origin_parts& o) {
    return !c.host.empty() && o.host.equals_nocase(c.host) && o.port_text == c.host_port;
}

bool is_web_port(const http_request& c, int32_t port) {
    return port == c.local.port || port == ctrl_read_registry(setting_ip_http_port).to_int() ||
           port == ctrl_read_registry(setting_ip_https_port).to_int();
}

bool is_own_host(const http_request& c, const str& host) {
    // Expects the lower-case, non-empty host of split_origin; an empty one would equal a missing
    // Host.
    return host == "localhost" || host == c.host.to_lower() ||
           (!c.local.address.empty() && host == ip_bytes_to_string(c.local.address, false)) ||
           find_domain_exact(host) != 0;
}

bool listed(const str& origin) {
    str list = ctrl_read_registry(setting_cors_origins);
    for (int i = 0;; ++i) {
        str entry = list.field_of_set(i, whitespace_str);
        if (entry.empty()) return false;
        if (entry.equals_nocase(origin)) return true;
    }
}
}  // namespace

bool is_own_origin(const http_request& c, const str& origin) {
    origin_parts o;
    if (!split_origin(origin, o)) return false;
    // Comes after split_origin, so a list entry that is not a well-formed http or https origin
    // never matches.
    if (listed(origin)) return true;
    if (is_request_host(c, o)) return true;
    return is_web_port(c, o.port) && is_own_host(c, o.host);
}

str request_origin(const http_request& c) {
    str authority;
    if (c.host.empty()) {
        authority = c.local.to_string();
    } else {
        authority = c.host.find_char(':') >= 0 ? str("[%s]", format_arg_str(c.host)) : c.host;
        if (!c.host_port.empty()) authority += str(":%s", format_arg_str(c.host_port));
    }
    return str("%s://%s", format_arg_cstr(c.is_tls ? "https" : "http"), format_arg_str(authority.to_lower()));
}

bool from_own_site(const http_request& c) {
    const bool own_origin = !c.origin.empty() && is_own_origin(c, c.origin);
    if (!c.origin.empty() && !own_origin) return false;
    bool cross_site = false, same_site = false;
    // All members are read before deciding, because "cross-site" anywhere in the list refuses the
    // request even with an own Origin.
    for (const str& word : split(header_value(c.request, "Sec-Fetch-Site", {}, ':', whitespace_str.view()), ',')) {
        const str value = word.trim_set(whitespace_str);
        cross_site = cross_site || value.equals_nocase("cross-site");
        same_site = same_site || value.equals_nocase("same-site");
    }
    if (cross_site) return false;
    return !same_site || own_origin;
}
