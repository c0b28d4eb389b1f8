// The REST natives of "system": restApi(request) runs a REST request inside
// the script's call, with the rights of the super administrator, through a
// login record that exists only for that call (its id from the system's
// random source); guestLoginCallback(connection id, JSON text) answers a
// web request that waits for a script's answer.
//
// restApi keys (strings): "domain" (the log of the request line; default
// "localhost"), "method" (default "GET"), "path", "body", "content-type",
// "hostname", "args" (the query).  The result is the body of a 2xx answer,
// else empty text.  The request line is logged at SCRIPT level 8 ("REST
// API: %s %s") with the body's secrets masked.  Only the main context has
// it (system-administrator code).
#pragma once

#include "duktape.h"

duk_ret_t js_rest_api(duk_context* ctx);
// Only a connection marked as waiting for a script's answer is answered
// (200, "application/json"), once: the answer clears the mark.  Any other
// id does nothing.
duk_ret_t js_guest_login_callback(duk_context* ctx);

constexpr int js_rest_login_id_length = 20;
