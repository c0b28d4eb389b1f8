/*
 * Takes a REST request from its raw path to an answer. Pre-flights leave first; anything else is
 * counted, split into decoded segments and logged, then tested for coming from another site, and
 * only then offered to the routing tables. Counting and logging come before the refusal, so
 * refused requests show up in both. The session may be dropped on the way, so the handler's access
 * checks must read it from the connection afterwards.
 */
#include "rest/rest_dispatch.h"

#include "core/form_text.h"
#include "core/log.h"
#include "core/split_join.h"
#include "rest/request_counts.h"
#include "rest/rest_routes.h"
#include "system/location_scope.h"
#include "system/registry.h"
#include "web/http/basic_credentials.h"
#include "web/http/log_masking.h"
#include "web/http/own_origins.h"
#include "web/http/responses.h"
#include "web/http/web_sessions.h"
#include "web/http_request.h"

namespace {
// "REST: METHOD path?query" with the body as detail, the body cut at
// `rest_log_body_limit` bytes; secrets masked.
void log_request(const http_request& c, const str& method, const str& path, const str& body, const str& content_type,
                 const str& query) {
    bool global = log_enabled(log_category::webserver, 8);
    // The domain's log has its own level, so either log can want the message without the other;
    // masking and formatting are skipped when neither does.
    bool own = c.domain_id > 0 && log_enabled_domain(log_category::webserver, 8, c.domain_id);
    if (!global && !own) return;
    bool cut = body.length() >= rest_log_body_limit;
    str text(cut ? "REST: %s %s%s%s..." : "REST: %s %s%s%s", format_arg_str(method), format_arg_str(path),
             format_arg_cstr(query.empty() ? "" : "?"), format_arg_str(mask_params(query)));
    // Masking works on the whole body and the cut follows, since a body cut first could end inside
    // a secret and no longer parse.
    str detail = mask_body(content_type, body);
    if (cut) detail = detail.left(rest_log_body_limit);
    if (global) log_add_message_global(log_category::webserver, 8, c.domain_id, text, detail);
    if (own) log_add_message_domain(log_category::webserver, 8, c.domain_id, text, detail);
}
}  // namespace

void rest_options_reply(http_request& c) {
    if (c.has_session() && !c.get_session().origin.empty() && is_own_origin(c, c.get_session().origin)) {
        str max_age;
        ctrl_read_registry(setting_session_timeout, max_age);
        response_head head(c, 200, "Ok");
        // Browsers reject "*" as the allowed origin when credentials are allowed, so the session's
        // one origin is named.
        head.field("Access-Control-Allow-Origin", c.get_session().origin)
            .lines(
                "Access-Control-Allow-Methods: POST, PUT, DELETE, GET, OPTIONS\r\n"
                "Access-Control-Allow-Headers: Content-Type\r\n"
                "Access-Control-Allow-Credentials: true\r\n")
            .field("Access-Control-Max-Age", max_age);
        c.send(head.length(0).finish());
        return;
    }
    response_head head(c, 403, "Forbidden");
    c.send(head.length(0).finish());
}

void rest_dispatch(http_request& c, const str& method, const str& path, const str& body, const str& content_type,
                   const str& host, const str& query) {
    if (method == "OPTIONS") {
        rest_options_reply(c);
        return;
    }
    rest_count_request(path);
    rest_call call{c, method, body, content_type, host, query, {}};
    // Decoding after the split keeps the positions stable: "rest/user/a%2Fb/log" gives four
    // segments, the third being "a/b".
    for (const str& segment : split_words(path, '/')) call.segments.push_back(url_decode_form(segment, true));
    log_request(c, method, path, body, content_type, query);
    // The session cookie goes with another site's links too: what they ask
    // is refused before any handler, GETs included.  A voicemail notice's
    // signed link, followed from a webmail, goes on without the session:
    // its signature decides.
    if (c.has_session() && !request_basic_credentials(c).present && !from_own_site(c)) {
        if (!is_signed_message_link(call)) {
            log_domain_message(log_category::webserver, 3, c.domain_id,
                               "REST: Request from another site refused (%s)", format_arg_str(path));
            c.send_response_cacheable(403, str("Forbidden"), str(), str());
            return;
        }
        // From here on the connection counts as having no session, so "self" and the tier checks
        // cannot draw on the cookie.
        c.set_session(str());
    }
    location_scope scope(str("REST %s", format_arg_str(path)));
    if (!call_rest_handler(call)) c.send_response(404, str("Not Found"), str(), str());
}
