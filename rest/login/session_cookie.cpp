/*
 * Holds the closing steps that the login paths share: admitting the peer, then storing the session
 * and queuing its cookie.
 */
#include "rest/login/session_cookie.h"

#include "core/log.h"
#include "core/random.h"
#include "rest/login/login_names.h"
#include "system/blacklist.h"
#include "system/ipfilter.h"
#include "web/http/log_masking.h"
#include "web/http/session_start.h"
#include "web/http/web_sessions.h"
#include "web/http_request.h"

namespace {
constexpr int session_id_length = 20;
}  // namespace

void admit_session_peer(http_request& c, const str& who, const str& login) {
    ipfilter_admit_peer(c.peer, ipfilter_transport::http, session_timeout_seconds(),
                        str("REST %s", format_arg_str(who)));
    // The name is normalized as session_login does when it reports a failure, so "Eva " clears
    // what was counted for "eva".
    blacklist_forgive(c.peer, login_name_part(login));
}

void start_rest_session(http_request& c, const http_session& s) {
    str id = random_alnum(session_id_length);
    start_session(c, s, id);
    // The id is a credential: the line shows the mask.
    log_message(log_category::webserver, 8, "Set session cookie to %s", format_arg_cstr(log_mask));
    // Must follow start_session, after which the connection carries the session id.
    queue_session_cookie(c, c.session_id);
}
