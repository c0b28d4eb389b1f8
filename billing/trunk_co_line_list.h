// Stand-in for the CO-line list of a trunk.
//
// Lists a trunk's CO lines as the settings text exports them; the
// synchronisation from a list keeps the trunk's lines as they are and only
// logs the list it was given.
//
// Hazards: control half only, under `ctrl_run_mutex`.
#pragma once

#include <cstdint>

#include "core/str.h"

struct http_session;

// Changes nothing.
void sync_trunk_co_line_list(int32_t trunk, const str& list, http_session* session);
// The account names of the trunk's CO lines in ascending row order, each
// with ":" and the line's type when it has one, separated by blanks; lines
// without an account are left out.
str trunk_co_line_list(int32_t trunk);
