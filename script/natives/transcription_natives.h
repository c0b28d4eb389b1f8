// Speech to text of voicemail: system.transcribe of "transcribe.js" gets a
// new message's samples and answers through its callback with the text,
// after which the message is delivered (e-mail and the other notices).
//
// Every message is delivered once: the callback's first call for a message
// that waits delivers it; a late, repeated or made-up call is ignored and
// logged.  A message waits at most `js_transcribe_deadline_ms`, then goes
// out without text; when the script cannot take it (no function, or it
// fails) it goes out at once.
//
// Control half, under ctrl_run_mutex, in the main context; the deadlines
// run on the control timer queue.
#pragma once

#include <cstdint>

#include "core/str.h"
#include "duktape.h"

constexpr int32_t js_transcribe_deadline_ms = 300000;

void js_transcribe(int32_t message, const str& key, const str& samples, bool cut, const str& language,
                   const str& country);
// callback(message id, text).
duk_ret_t js_transcribe_callback(duk_context* ctx);
// The deadline of a waiting message.
void js_transcribe_timed_out(int32_t message);
