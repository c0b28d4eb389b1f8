/*
 * Wraps a posted XML body in a CSTA frame and feeds it to the ordinary connection input through a
 * temporary connection object. That object gets its protocol, peer and a fresh domain session
 * before the input runs, so the caller's own session is untouched.
 */
#include "rest/csta_requests.h"

#include "accounts/account_lookup.h"
#include "core/clock.h"
#include "core/log.h"
#include "core/random.h"
#include "rest/query_params.h"
#include "rest/rest_access.h"
#include "rest/rest_answers.h"
#include "web/dispatch/connection_input.h"
#include "web/http/session_start.h"
#include "web/http/web_sessions.h"
#include "web/http_request.h"
#include "web/streams/csta_frames.h"

namespace {

constexpr int session_id_length = 20;

// A session of the domain without a user, stored for its expiry.
str new_domain_session(const http_request& c, int32_t domain) {
    http_session session;
    session.properties[str("domain")] = str(domain, 0);
    session.properties[str("login_domain")] = str(domain, 0);
    const str id = random_alnum(session_id_length);
    store_session(c, session, id);
    return id;
}

}  // namespace

str csta_request_frame(const str& body) {
    // The header counts towards the frame's limit; a body that exactly fills the remainder still
    // passes. The empty result is what the handler turns into a 400.
    if (body.length() > csta_max_frame_length - csta_header_length) return str();
    return csta_frame_message(str("0001"), body);
}

void rest_system_csta(http_request& c, const str& method, const str& body, const str& query) {
    if (method != "POST") {
        log_domain_message(log_category::webserver, 4, 0, "REST: Unsupported call for domain admins");
        return rest_answer_not_found(c);
    }
    const str frame = csta_request_frame(body);
    if (frame.empty()) return c.send_response(400, str("Bad Request"), str(), str());
    // The preset name stays in force when the query has no "domain".
    str name("localhost");
    get_query_param(query, str("domain"), name);
    const int32_t domain = find_domain(name);
    // The request's own connection: no socket, so its answers go nowhere.
    http_request link;
    link.protocol = listener_protocol::csta;
    link.peer = c.peer;
    link.set_session(new_domain_session(c, domain));
    on_input(link, frame, clock_ns());
    rest_answer_json(c, str("true"));
}
