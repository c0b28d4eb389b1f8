// The one entry of the REST API.
//
// The web server hands `rest_dispatch` every request whose path begins
// with "rest/" (and the scripts' `restApi` their calls).  It answers CORS
// pre-flight requests ("OPTIONS") itself, counts and logs the request,
// splits the path into segments (at "/", runs counting as one; each segment
// then decoded on its own, so an encoded "/" stays inside its segment and
// "=" arrives as ":"), resolves the scope object that the path names and
// calls the handler that the resource word names (rest/rest_routes.h).
// A path that names no handler gets 404 "Not Found" with an empty body and
// no log line.  The dispatcher decides tenancy before any handler runs: a
// logged-in session of a domain administrator or user reaches a domain's
// resources (by the domain, an account or an address in the path, or
// "self") only in its own domain, else 403 "Permission Denied"; every
// handler then checks the caller's rights itself (rest/rest_access.h).
// A request bound to a session by its cookie (not carrying Basic
// credentials) that another site's page made (`from_own_site`,
// web/http/own_origins.h) gets 403 "Forbidden" before any handler, whatever its
// method; only a mailbox message's signed link (`is_signed_message_link`)
// goes on, without the session.
//
// Main thread (or a script call), under ctrl_run_mutex.
#pragma once

#include "core/str.h"

struct http_request;

constexpr int32_t rest_log_body_limit = 4096;

void rest_dispatch(http_request& connection, const str& method, const str& path, const str& body,
                   const str& content_type, const str& host, const str& query);
// The pre-flight answer: 200 with the session's Origin when the connection
// has a session tied to one that is the installation's own
// (web/http/own_origins.h), else "403 Forbidden"; written raw, without any
// other header.
void rest_options_reply(http_request& connection);
