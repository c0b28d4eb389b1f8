// The login of the mobile apps: "name@domain" with the app password (in
// plain) or the web password's MD5 proof (only when no second factor is
// asked), the app's own session reused when it still exists, and the
// account's summary in return (missed calls of the last day, new
// voicemail, unread chats, the session, names, limits, the caller's
// address, the version, the domain's number format, the emergency number,
// the branding).
//
// Safe form: the named session is reused only when it belongs to the
// account that just proved its password; any other id gets a new session.
// Refusals count against the peer (automatic blacklist).
//
// Control half, under ctrl_run_mutex, inside one HTTP request.
#pragma once

#include <cstdint>

#include "core/str.h"

struct http_request;

// The summary (a JSON object), or "false".
str app_login(http_request& connection, const str& session_id, const str& name, const str& password);
// The account's missed calls of the call list, unread and not deleted,
// that started less than `span_s` seconds ago.
int32_t count_missed_calls(int32_t account, int32_t span_s);
