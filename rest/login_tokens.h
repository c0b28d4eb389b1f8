// Login tokens: an app or a new phone user obtains an account's app
// credentials by presenting, once and before it expires, a short token
// handed out in the welcome e-mail or by the login-credentials resource.
// Tokens are rows of "apptokens" ("token", "user", "expires" as seconds
// with three decimals); an account keeps at most four, the newest among
// them.  /rest/system/token redeems one without any other check: holding
// the token is the right.  An unknown token counts as a failed login of
// the peer.
//
// Control half, under ctrl_run_mutex: finding, deleting and answering a
// token is one step.
#pragma once

#include <cstdint>

#include "core/str.h"

struct http_request;

// A new token of the account (10 characters of 0-9 and a-z from the
// kernel's random source), valid for `seconds` (none left for 0 or less).
str create_login_token(int32_t account, int32_t seconds);
// GET ?token=: {"domain","username","password"}, {"error":"notfound"} or
// {"error":"expired"}; the token is gone after the first presentation.
void rest_system_token(http_request& connection, const str& method, const str& body, const str& query);
