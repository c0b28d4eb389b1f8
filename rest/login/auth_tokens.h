// One-time login tokens: a system administrator (or a program with its
// credentials) asks for a token with the session action "3rd" and hands it
// to a browser, which exchanges it once with the action "session" for a web
// session without a password: an administrator's, a domain
// administrator's or an extension's.  A token is 20 characters over 0-9
// and a-z from the kernel's random source and lives 30 seconds.
//
// A token lends no more than its creator has: an administrator token gives
// the super administrator's session only when the super administrator made
// it; one made by an "admins" row gives that administrator's own session.
// An unknown, used or expired token counts as a failed login of the peer.
// The session starts like every REST login: the peer admitted, the
// session cookie queued, tied to the request's Origin.
//
// Control half, under ctrl_run_mutex: the requests, and the expiry on the
// control timer queue.
#pragma once

#include <cstdint>

#include "core/str.h"

struct http_request;
class json_value;

constexpr int32_t auth_token_lifetime_s = 30;

// Action "3rd": answers the new token as a JSON string, "false" for a
// caller that is not a system administrator, 404 when the body names
// nothing to log in as.
void create_auth_token(http_request& connection, const json_value& body);
// Action "session": "true" and the session cookie, or "false".
str use_auth_token(http_request& connection, const str& token);
// The tokens waiting to be used.
int32_t auth_token_count();
