// CO lines: the fixed lines of a trunk ("colines" rows, "trunk" the owner).
//
// When a trunk has lines, each of its calls holds one: an outgoing call
// gets a free line before its INVITE leaves, an incoming one is matched by
// a URI parameter ("in"/"iv" where "ih" says) or takes the lowest free
// line.  A user may have seized a line ("user", "ts" the scheduler clock as
// 16 hexadecimal digits); a seizure lasts the setting "seize_timeout"
// seconds and its holder gets that line first.  All lines busy sends the
// trunk's busy notice when its "send_email" is "true".
//
// Binding a line to its leg and freeing it with the leg is the call
// model's (calls/co_line_legs.h).
//
// Scale: a trunk has a handful of lines; every choice reads them in id
// order through the table's index.
//
// Hazards: control half only, under `ctrl_run_mutex`.
#pragma once

#include <cstdint>

#include "core/str.h"

struct co_line_request;

// The line a call through the trunk takes; true when the call may go on
// (`line` stays 0 when the trunk has no lines), false when none is free.
bool allocate_co_line(const co_line_request& request, int32_t& line);
// Ends the line's seizure ("user", "ts"); the line's "leg" is left alone.
void release_co_line(int32_t line);
// True (after releasing it) when the line's seizure has run out.
bool expire_co_line_seizure(int32_t line);
// The keep-alive step: every seizure that has run out is released.
void process_co_lines();
