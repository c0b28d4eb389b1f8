// Script timers: setTimeout and clearTimeout of "system".
//
// A timer is three entries under one id: its `timeout` armed on the control
// timer queue, the location name it was set under, and its function in the
// stash object "timeout" of the main context.  Ids count up from 1 and are
// never reused within a run.  A timer fires once: its function is called
// (the stored-callback form of the call frame; a function that throws is
// logged with the label "Timeout") and the timer is removed.  At most
// `js_timer_limit` timers are armed at once.  A timer set by guarded work
// (script/guarded_work.h) runs its function guarded.  Timers belong to the main
// context and do not survive a restart.  Control half, under
// ctrl_run_mutex; the control timer thread runs the callbacks.
#pragma once

#include <cstdint>

#include "duktape.h"

constexpr int32_t js_timer_limit = 10000;

// setTimeout(function, milliseconds): the new timer's id, or undefined when
// the arguments are not a function and a number, or the limit is reached
// ("Too many script timers", SCRIPT level 1).
duk_ret_t js_set_timeout(duk_context* ctx);
// clearTimeout(id): removes the timer; nothing for an unknown id.
duk_ret_t js_clear_timeout(duk_context* ctx);

// The timer's callback on the control timer queue.
void js_timeout_callback(int32_t id);
// Removes the timer's three entries; nothing when it has none.
void js_timer_remove(int32_t id, duk_context* ctx);
// Armed timers (the statistics' "jsTimeouts").
int32_t js_timer_count();
