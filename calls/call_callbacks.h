// Call-object callbacks: work that a call application wants done later.
//
// No call object lives in memory between events, so a ring time-out, the
// maximum call duration, a trunk's request time-out or the prepaid
// charging tick is one named entry in a process-wide list: the call object
// (a "cobjs" row), optionally one of its legs, a name, one text argument and
// a timer on the control timer queue.  When the timer fires the entry is
// looked up again by its id and handed to the call-event dispatch as a
// time-out (`dispatch_timeout`).
//
// Guarantees: an entry that was cancelled, cleared or replaced never runs;
// an entry whose call object row has gone never runs and is dropped;
// schedule and cancel touch only the entries of the call they name, so one
// call object cannot replace or cancel another's callbacks.  Entry ids come
// from a counter that starts at 1 and is never reset.
//
// Scale: a handful of entries per live call; lookups are linear scans.
//
// Hazards: control half only, under `ctrl_run_mutex` (the list has no lock
// of its own).  The entry "tocrg" (prepaid charging) is marked `survive`:
// only a forced cancel of its call, the clearing or its own next schedule
// removes it.
#pragma once

#include <cstdint>

#include "core/str.h"

// Replaces the callback of that call, leg and name, surviving or not, by
// one that fires after `delay_ms` (0 or less: at once).
void schedule_leg_callback(int32_t call, int32_t leg, int64_t delay_ms, const str& name, const str& argument,
                           bool survive);
// Replaces every callback of that call and name, whatever its leg, by a
// callback of the call as a whole (leg 0).
void schedule_call_object_callback(int32_t call, int64_t delay_ms, const str& name, const str& argument, bool survive);

// The entries of a leg that moves into another call (a transfer) go with
// it, so that its charging tick and its other timers go on there.
void move_leg_callbacks(int32_t call, int32_t leg, int32_t to_call);
// Each removes the matching entries not marked survive.
void cancel_leg_callback(int32_t call, int32_t leg, const str& name);
void cancel_call_object_callback(int32_t call, const str& name);
// Those of the call (any leg) whose name begins with `prefix`.
void cancel_call_object_callbacks_named(int32_t call, const str& prefix);
// Every entry of the call; those marked survive only when `force` is set.
void cancel_call_object_callbacks(int32_t call, bool force);
// Whether an entry of that call and name exists (any leg, survive or not).
bool has_call_object_callback(int32_t call, const str& name);
// Removes every entry.  Installed as the schema's clearer: the table
// database runs it through `clear_call_object_callbacks` (db/schema.h)
// whenever the call and leg tables are emptied.
void drop_all_call_object_callbacks();

// Entries in the list (the memory report's "obj_callbacks").
int32_t call_object_callback_count();

// The timer callback of an entry: runs it when it still exists and its call
// object row still does.  On the control timer thread.
void obj_callback_function(int32_t id);
