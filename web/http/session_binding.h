// Every request of a connection is tied anew to its caller: the "session"
// cookie binds the web session; a bound session has its expiry renewed,
// its request values noted and its Origin compared with the browser's; a
// request without a session may carry Basic credentials of an extension,
// which identify it for that one request.  A logged-in session (any level
// but "not logged in") and such credentials grant the connection access
// (`http_request::grant_access`) whatever the request's answer: a
// connection that shows a valid caller is no unsuccessful one.
//
// Origin: a session is tied at its login to the login request's Origin, or
// to the server's own origin when it had none (web/http/own_origins.h); a
// logged-in session that has none yet is tied to the first Origin it meets
// that is the installation's own.  A request from another Origin is
// refused with an empty 403, and one to "/rest/system/session" from another
// Origin is served as if the connection had no session: it neither re-ties
// nor acts on the session (a login there makes a new one, tied to the login
// request's Origin).  A request without an Origin (an app, curl) passes.
//
// Main thread, under ctrl_run_mutex.
#pragma once

#include "core/str.h"

struct http_request;

// The "session" parameter of a Cookie value (name without regard to case,
// a quoted value unquoted), trimmed and cut at its first "-".
str session_cookie_id(const str& cookie);
// Binds the session id of the request's cookie.
void bind_session_cookie(http_request& connection, const str& head);
// With a bound session: refreshes it and checks the Origin (false after
// the 403 answer).  Without one: ids 0 and the Basic credentials of an
// extension.
bool bind_identity(http_request& connection, const str& head, const str& target);
// The Origin rule above for the connection's request and its bound session
// (the WebSocket upgrade applies it to the session its query names): true
// when the request may go on; false after the logged 403 answer.
bool session_origin_admits(http_request& connection);
