/*
 * Starts from the peer's address alone and adds a login name only when the session holds one.
 */
#include "web/http/request_author.h"

#include "net/ip_adr.h"
#include "web/http/web_sessions.h"
#include "web/http_request.h"

extlog_author request_author(http_request& c) {
    extlog_author author{ip_bytes_to_string(c.peer.address, true), str()};
    if (!c.has_session()) return author;
    const http_session& s = c.get_session();
    // The first property that is present and not empty wins, so "login_name" outranks
    // "login_admin".
    for (const char* key : {"login_name", "login_admin"}) {
        auto found = s.properties.find(str(key));
        if (found != s.properties.end() && !found->second.empty()) {
            author.login_name = found->second;
            break;
        }
    }
    return author;
}
