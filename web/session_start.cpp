// Stand-in for the web session start of the classic web interface, until the web language choice is built.
#include "web/session_start.h"

#include "core/clock.h"
#include "web/http_request.h"
#include "web/web_sessions.h"

void start_session(http_request& c, const http_session& session, const str& id) {
    http_session& stored = session_map()[id];
    stored = session;
    stored.properties[str("ipadr")] = ip_bytes_to_string(c.peer.address, true);
    stored.expiry_timer.callback(http_thread_queue, static_cast<int64_t>(s_to_ns(session_timeout_seconds())),
                                 callback_argument(remove_session, id));
    c.set_session(id);
}
