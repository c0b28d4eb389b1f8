// The outbound HTTP native of "system": http(request) hands an HTTP or
// HTTPS request to the system's client (net/webclient.h) and returns at
// once; the answer comes back through `js_http_response`, which calls the
// request's callback, kept meanwhile in the stash object "webclient" under
// a growing id (the id travels as decimal text in the request's context).
//
// Request keys: "url" ("http://" or "https://" only), "logurl", "method"
// (upper-cased; empty: "GET"), "body", "verify" (default true), "attempts"
// (1-5), "readTimeout" and "connectTimeout" (ms, 1-60000, default 10000),
// "header" (objects {name, value, secret}: a secret value is masked in the
// log; a name that is not letters, digits and '-' or a value with CR or LF
// is skipped and logged) and "callback", called as callback(status, body,
// headers) with the headers as objects {name, value} in the answer's order.
// A request of guarded work (script/guarded_work.h) is guarded, and its
// callback runs guarded.
#pragma once

#include <cstdint>

#include "core/str.h"
#include "duktape.h"
#include "net/http_message.h"

duk_ret_t js_http(duk_context* ctx);
void js_http_response(const str& context, const str& host, const str& path, int32_t status, const str& body,
                      const http_header_list& headers);

constexpr int32_t js_http_timeout_default_ms = 10000;
constexpr int32_t js_http_timeout_max_ms = 60000;
constexpr int32_t js_http_attempts_max = 5;
