// /rest/user/{account}/im: instant messages from the extension.  POST
// {"destination":[...],"message":T} sends T as a SIP MESSAGE ("text/plain",
// subject "IM" and eight random characters) to every registration of each
// other enabled extension of the domain whose name equals a destination or
// matches it as a number pattern; the answer is the number of
// registrations addressed.  GET with "type" "groups" or "messages" answers
// the domain's message groups or predefined messages as stored.
//
// Control half, under ctrl_run_mutex, inside one HTTP request.
#pragma once

#include <cstdint>

#include "core/str.h"

struct http_request;

void rest_user_im(http_request& connection, int32_t account, const str& method, const str& query, const str& body);
