// The end of every REST login that makes a session: the peer's address
// and port admitted to the web access list for the session's lifetime
// (the failed logins of other accounts from the address still count
// towards its blacklisting; those of the login's own account are
// forgiven), and the session stored under a new id from the kernel's
// random source (20 characters over 0-9 and a-z), bound to the connection
// and sent as the "session" cookie (`queue_session_cookie`,
// web/http/session_start.h).
//
// The log line that notes the cookie masks the id.
//
// Control half, under ctrl_run_mutex.
#pragma once

#include "core/str.h"

struct http_request;
struct http_session;

// Comment "REST %s" with `who`; `login` is the login name as typed.
void admit_session_peer(http_request& connection, const str& who, const str& login);
// Stores the session, binds the connection to it and queues the cookie.
void start_rest_session(http_request& connection, const http_session& session);
