// The start of a web session after a login.
//
// Stand-in for the web session start of the classic web interface, until the web language choice is built.
// Stores the session under the id (replacing one stored there), with the
// peer address as its property "ipadr", arms its expiry after
// session_timeout seconds (3600 when 0 or less) and binds the connection
// to it.  Control half, under ctrl_run_mutex.
#pragma once

#include "core/str.h"

struct http_request;
struct http_session;

void start_session(http_request& connection, const http_session& session, const str& session_id);
