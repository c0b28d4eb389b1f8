// The app interface of desk phones ("app/..." requests, answered by
// system.app of "app.js") and the SMS provider's webhook (system.sms.recv
// of "sms.js", whose callback files each received message).
//
// An app answer is kept well-formed: a "code" outside 100 to 599 gives 500
// "Unknown", and an "explanation" or "content-type" holding CR, LF or NUL
// gives 500 with empty texts (the web server writes them into its header
// lines); the body is sent as given.
//
// Control half, under ctrl_run_mutex, in the main context.
#pragma once

#include <cstdint>

#include "core/str.h"
#include "duktape.h"
#include "web/http/script_hooks.h"

void js_app_request(int32_t domain, int32_t account, int32_t device, const str& method, const str& base_url,
                    const str& target, const str& body, const str& content_type, app_script_reply& reply);
void js_receive_sms(const str& method, const str& path, int32_t domain, const str& body);
// callback(message): {from, to, text} files an SMS; with "content" (and
// "content-type") an MMS first.
duk_ret_t js_sms_callback(duk_context* ctx);
