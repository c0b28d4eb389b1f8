// How long a call object waited, rang and talked, per segment: the call
// applications report each change of timing state ("dw" waiting, "dr"
// ringing, "dt" talking); the time spent in each state is summed in the
// call object's columns of those names, and the end of a segment (the call
// leaves the application, is handed on, or ends) writes one "cdri" row,
// under the call's record Call-ID as its call record and leg records, and
// clears the columns for the next segment.  Each change also raises the
// call's CRM and script events.
//
// Times in the columns are seconds since 1970 with three decimals ("ss"
// the segment's start, "ds" the state's start, "hs" a running hold);
// durations are whole milliseconds.  A column that holds no number counts
// as 0; a start that lies ahead of the clock adds nothing.
//
// Hazards: control half only, under `ctrl_run_mutex`.
#pragma once

#include <cstdint>

#include "core/str.h"

// Closes the running state and enters `state` ("dw", "dr" or "dt"); the
// empty state ends the segment.  The same state again changes nothing, and
// ending when no segment is open does nothing.
void update_call_state_times(int32_t call, const str& state);
// The same at the moment `at_ms` (ms since 1970) of the event that changes
// the state, read before the work the event does first, so that a file
// written meanwhile on a busy disk counts to neither state.
void update_call_state_times(int32_t call, const str& state, uint64_t at_ms);
// A hold of the call begins ("hs" := now), or ends: the time since "hs" is
// added to "dh" and "hs" cleared (nothing when no hold runs).
void start_call_hold(int32_t call);
void end_call_hold(int32_t call);
// Writes the segment's "cdri" row and clears the timing columns, when a
// segment is open.
void write_call_segment(int32_t call);
