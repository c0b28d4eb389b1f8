// The start of web sessions after a login, and the small pieces that the
// login paths and page answers share: preparing an administrator's
// session, the web language a session may use, turning a typed login name
// into an account address, the If-Modified-Since of a request, and large
// files sent as a stream that the main loop feeds piece by piece.
//
// Control half, under ctrl_run_mutex.
#pragma once

#include <cstdint>

#include "core/str.h"

struct http_request;
struct http_session;

constexpr int32_t stream_piece_bytes = 30000;

// Restricts a non-empty "lang" to `languages_web`, ties a session without
// an Origin to the request's Origin (to the server's own origin when the
// request has none, web/http/own_origins.h), arms the expiry after
// session_timeout seconds (3600 when 0 or less), stores "ipadr", stores the
// session under the id (replacing one stored there) and binds the
// connection to it.
void start_session(http_request& connection, const http_session& session, const str& session_id);
// All of that but the binding: the connection keeps its own session.
void store_session(const http_request& connection, const http_session& session, const str& session_id);
// Queues the "session" cookie of the id for the browser: "session=ID;
// Path=/; HttpOnly; SameSite=Lax", with "; Secure" on a TLS connection.
// Lax: no other site's picture, frame, script or form sends it, only a
// link followed to the installation.  An empty id clears the cookie
// ("Max-Age=0").
void queue_session_cookie(http_request& connection, const str& session_id);
// Admits the peer in the web access list for the session time, makes the
// session a super administrator's (id 0) or a system administrator's (an
// "admins" row), sets its language (the given one, else the system's,
// limited to `languages_web`), and returns its "reg_link".
str setup_admin_session(http_request& connection, http_session& session, const str& language, int32_t admin_id);
// The language when `languages_web` lists it (or is empty), else the
// list's first word.
str choose_web_language(const str& language);
// A typed login name as "name@domain": unchanged with "@"; a name longer
// than five characters that is a number of an account in some domain (in
// id order) gives that account's address; otherwise the name, "@", host.
str login_user_address(const str& name, const str& host);
// The request head's If-Modified-Since value, "" when absent.
str if_modified_since(const str& head);
// Opens the file and sends the "200 Ok" head with its length and the lines
// of a stored file (web/http/stored_file_policy.h); the body follows through
// pump_output.  False (nothing sent) when it cannot open.
bool send_file_stream(http_request& connection, const str& path, const str& content_type, const char* policy_lines);
// Sends the next piece of a streamed file; false when there is none (the
// file is then closed).
bool pump_output(http_request& connection);
