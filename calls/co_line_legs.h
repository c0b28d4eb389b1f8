// CO lines ("colines" rows) bound to the legs that run over them.
//
// A line carries at most one leg; a phone may have seized it before (its
// "user" and "ts").  Binding ends such a seizure; removing the leg frees
// every line it held.  Each change asks for a new dialog state of the
// line's account (the "users" row of type "colines" whose "id" is the
// line), so that the line keys of desk phones follow.
//
// Hazards: control half only, under `ctrl_run_mutex`.
#pragma once

#include <cstdint>

// The line now carries the leg: "leg" set, "user" and "ts" cleared.
void assign_co_line_to_leg(int32_t line, int32_t leg);
// Every line whose "leg" is that leg gets empty "user", "ts" and "leg", in
// ascending row order; lines only seized and lines of other legs stay.
void release_leg_co_lines(int32_t leg);
// The account of a line; 0 when it has none.
int32_t co_line_account(int32_t line);
