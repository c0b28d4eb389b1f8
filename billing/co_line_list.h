// The CO lines of a trunk as one line of text, and making a trunk's stored
// lines equal to such a text.  A line is a "colines" row (`trunk`, `type`)
// whose account (type "colines", `id` = the row id) gives it its name; the
// text is blank-separated words, each a name with ":" and the type when the
// type is not empty.  Trunk administration shows and edits the lines
// through these two, and deleting a trunk passes the empty text first.
//
// Hazards: control half only, under `ctrl_run_mutex`.  A row without its
// account is ignored by both.  A failed account creation ends a
// synchronisation: what was kept or deleted before stays.
#pragma once

#include <cstdint>

#include "core/str.h"

// The trunk's lines in ascending row order into `out` (emptied first).
void co_line_list(int32_t trunk, str& out);
// Listed lines stay with the listed type, unlisted ones are deleted with
// their accounts, and the remaining names become new lines in byte order.
// New accounts are made in the trunk's domain; "+" names (global numbers)
// are refused like any name the domain cannot take.
void set_co_line_list(int32_t trunk, const str& list);
