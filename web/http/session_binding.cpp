/*
 * Ties a request to its caller in two steps: the cookie's id is bound to the connection, then the
 * identity step either takes the ids from that session or tries Basic credentials. The order
 * matters, because the second step asks the connection whether it has a session. The result is
 * left in the connection's domain_id and user_id. The Origin check runs last, so a refused request
 * has already renewed its session.
 */
#include "web/http/session_binding.h"

#include "accounts/account_lookup.h"
#include "core/ascii_text.h"
#include "core/log.h"
#include "web/http/own_origins.h"
#include "web/http/request_routes.h"
#include "web/http/responses.h"
#include "web/http/uri_statistics.h"
#include "web/http/web_sessions.h"
#include "web/http_request.h"

namespace {
constexpr const char* session_resource = "/rest/system/session";

// Basic credentials of an extension's web password: the ids for this
// request only.  Nothing is answered when they fail.
void try_basic_credentials(http_request& c) {
    // Cleared before the first return, so that a connection used for several requests keeps no ids
    // of an earlier one.
    c.domain_id = 0;
    c.user_id = 0;
    const basic_credentials& b = request_basic_credentials(c);
    if (!b.basic_scheme) return;
    // The Host without its port names the domain in which the extension is looked up.
    int32_t domain = find_domain(c.host.field(0, ':'));
    int32_t account = basic_extension(b, domain);
    if (account == 0 || !second_factor_passes(account)) return;
    c.domain_id = domain;
    c.user_id = account;
    c.grant_access();
    log_domain_message(log_category::webserver, 8, domain, "User %s authenticated with Basic authentication",
                       format_arg_str(b.user));
}
}  // namespace

// Read in place: every request with a cookie passes here twice (its body's
// limit, then its session).
str session_cookie_id(const str& cookie) {
    const std::string_view v = cookie.view();
    size_t at = 0;
    for (;;) {
        // The next ";"-separated pair, as str::field gives them.
        while (at < v.size() && v[at] == ';') ++at;
        if (at >= v.size()) break;
        // A pair also ends at a line break, but the scan goes on at the next ";", so text between
        // the break and that ";" is skipped.
        size_t end = at;
        while (end < v.size() && v[end] != ';' && v[end] != '\r' && v[end] != '\n') ++end;
        const std::string_view pair = v.substr(at, end - at);
        // Empty only when a line break stands where the pair would begin; the search ends there.
        if (pair.empty()) break;
        const size_t next = v.find(';', at);
        at = next == std::string_view::npos ? v.size() : next;
        const size_t eq = pair.find('=');
        if (eq == std::string_view::npos || !ascii_equal_nocase(trim_space(pair.substr(0, eq)), "session")) continue;
        std::string_view value = trim_space(pair.substr(eq + 1));
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = trim_space(value.substr(1, value.size() - 2));
        // Without a "-", find gives npos and the whole value stays. The cookie a=1;
        // Session="42f-7" skips the first pair, unquotes 42f-7 and yields 42f.
        value = value.substr(0, value.find('-'));
        // The value is still a view into the cookie's text, so the pointer difference is its
        // offset there.
        return cookie.substr(static_cast<int>(value.data() - v.data()), static_cast<int>(value.size()));
    }
    return str();
}

void bind_session_cookie(http_request& c, const str& head) {
    c.set_session(session_cookie_id(header_value(head, "Cookie", {}, ':', whitespace_str.view())));
}

bool bind_identity(http_request& c, const str& head, const str& target) {
    str origin = header_value(head, "Origin", {}, ':', whitespace_str.view());
    c.origin = is_header_safe(origin) ? origin : str();
    if (!c.has_session()) {
        try_basic_credentials(c);
        return true;
    }
    http_session& session = c.get_session();
    // Decided before touch_session, so such a request neither renews the session's expiry nor
    // changes its stored values.
    if (!c.origin.empty() && !session.origin.empty() && !(session.origin == c.origin) && target == session_resource) {
        // Another page's request to the session resource: served without
        // the session.
        c.session_id.clear();
        try_basic_credentials(c);
        return true;
    }
    c.touch_session();
    str relative = target.trim_left('/');
    // Most requests of a session repeat these: a value that is already
    // there is not written again.
    auto keep = [&](const char* name, const str& value) {
        str& stored = session.properties[str(name)];
        if (!(stored == value)) stored = value;
    };
    keep("filename", relative);
    keep("host", c.host);
    keep("scheme", str(c.is_tls ? "https://" : "http://"));
    session.login_params = c.params;
    c.domain_id = session.properties[str("domain")].to_int();
    c.user_id = session.properties[str("id")].to_int();
    if (session.level != session_level_none) c.grant_access();
    // Access was granted above already; a refusal here ends this request only.
    if (session_origin_admits(c)) return true;
    count_http_uri(relative);
    return false;
}

bool session_origin_admits(http_request& c) {
    if (!c.has_session() || c.origin.empty()) return true;
    http_session& session = c.get_session();
    if (session.origin == c.origin) return true;
    if (session.origin.empty()) {
        // A session that is not logged in stays untied and passes with whatever Origin the request
        // has.
        if (session.level == session_level_none) return true;
        if (is_own_origin(c, c.origin)) {
            // From now on the equality test above decides, so even another of the server's own
            // origins is refused for this session.
            session.origin = c.origin;
            return true;
        }
    }
    log_domain_message(log_category::webserver, 2, c.domain_id, "Request from domain %s is not the same like %s",
                       format_arg_str(c.origin), format_arg_str(session.origin));
    c.send_response_cacheable(403, str("Forbidden"), str(), str());
    return false;
}
