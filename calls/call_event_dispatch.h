// Call-event dispatch: the call-object time-outs, each handed to the call
// application that owns the call (call_applications.h).
//
// A dispatcher reads the call's "type", calls at most one handler of that
// application and works on afterwards only from ids read before the
// handler, since a handler may delete the call and its legs.  A type
// without the handler gets the generic treatment.
//
// Hazards: control timer thread (or the main loop for calls made by the
// control half itself), under `ctrl_run_mutex`.  Handlers run to completion,
// so one call's events are handled in the order they arrive.
#pragma once

#include <cstdint>

#include "core/str.h"

// A call-object callback fired (call_callbacks.h only).
void dispatch_timeout(int32_t call, int32_t leg, const str& name, const str& argument);

// True when the leg has no DTMF stamp or at least `interval_ms` passed
// since it (`now`: the wall clock in milliseconds).
bool leg_stamp_elapsed(int32_t leg, int32_t interval_ms, uint64_t now);
