// The natives of "console" and "JSON": log lines from scripts, and the
// engine's JSON encoding and decoding.
#pragma once

#include "duktape.h"

// console.log(level?, text, ...): the texts joined by blanks, in SCRIPT at
// the level (5 when the first argument is no number).  An argument that is
// no string throws the string "console.log without string argument".
duk_ret_t js_console_log(duk_context* ctx);
// console.trace(category, level, domain, text, attachment?): a line in the
// category's global log and in the domain's; nothing with three arguments
// or fewer.
duk_ret_t js_console_trace(duk_context* ctx);
// JSON.stringify(value): undefined for a value JSON cannot express.
duk_ret_t js_json_stringify(duk_context* ctx);
// JSON.parse(text): invalid text throws the engine's SyntaxError.
duk_ret_t js_json_parse(duk_context* ctx);

// The longest text and attachment a script's log line keeps; the rest is
// cut off, so that a script cannot fill the log rings.
constexpr int js_log_text_limit = 65536;
