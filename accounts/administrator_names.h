// The names that administrators of the whole system sign in with: the
// super administrator's (the setting `pw_user`) and those of the rows of
// "admins".  A system-wide name is never one that another administrator
// already holds, compared as a reader compares them (core/look_alike_names.h:
// without blanks, control and invisible characters, case, and look-alike
// forms), so that a sign-in, the sign-in history and the log name one
// administrator only.  Rows of
// domain administrators count too (their sign-in names them with their
// domain, but the log and the history often do not); domain
// administrators of different domains may share a name.
//
// Control half, under ctrl_run_mutex.
#pragma once

#include <cstdint>

#include "core/str.h"

// The row that `administrator_name_taken` leaves out for an administrator
// that has none yet.
constexpr int32_t new_administrator = -1;

// Whether the name is held by another administrator than the one that
// takes it: the super administrator (unless `own_row` is 0, the super
// administrator itself) or an "admins" row other than `own_row`.
bool administrator_name_taken(const str& name, int32_t own_row);
