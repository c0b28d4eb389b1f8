// The caller lookup: for an incoming trunk call that screening has not
// settled, system.lookup(domain, provider, names, message, callback) of
// "lookup.js" may rate the caller (spam score), rewrite the displayed names
// and numbers and pick a ring melody, answering later through the callback
// with the call's message.
//
// The system bounds what it waits for: each call the script takes over is
// pending under its message text, at most `js_lookup_pending_limit` at
// once, for `js_lookup_deadline_ms`.  Without an answer by then the call
// goes on as if the script had declined (score "0", no melody; "Caller
// lookup timed out for %s", SCRIPT level 3).  A callback for a message that
// is not pending (late, repeated or made up) is ignored and logged.
//
// Control half, under ctrl_run_mutex, in the main context; the deadlines
// run on the control timer queue.
#pragma once

#include <cstdint>

#include "calls/incoming_call_services.h"
#include "duktape.h"

constexpr int32_t js_lookup_pending_limit = 1000;
constexpr int32_t js_lookup_deadline_ms = 5000;

// True when the script took the call over (it answered true, or it has
// already resumed the call through the callback).
bool js_lookup(int32_t domain, const incoming_call_record& record, const spam_lookup_query& query);
// callback(message, answer): resumes the pending call with the answer's
// "score" (an integer), "from-display", "from-number", "to-display",
// "to-number" and "melody"; an answer that is no object changes nothing.
duk_ret_t js_lookup_callback(duk_context* ctx);
// The deadline of a pending lookup on the control timer queue.
void js_lookup_timed_out(int32_t id);
// Lookups waiting for their callback.
int32_t js_lookup_pending_count();
