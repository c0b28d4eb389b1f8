// Night redirection set by phone: the pair "#t" (a condition that always
// holds) and a destination placed in front of the parallel "flag" and
// "night" lists of an auto attendant, hunt group or agent group, changed in
// place, or taken off again.  An agent group that is redirected also closes
// and sends its waiting calls to the destination.
//
// Hazards: control half only, under `ctrl_run_mutex`.
#pragma once

#include <cstdint>

#include "core/str.h"

// Sets (destination not empty, no "#t" in front yet), changes ("#t" in
// front) or clears (empty destination) the redirection of `target`, whose
// row in `table` the account's "id" names.  0 when `user` lacks the
// "redir" permission on it (nothing changes), else 1, also when a clear
// found nothing to clear.
int32_t set_redirection(int32_t domain, int32_t user, int32_t target, const str& table, const str& flag_column,
                        const str& night_column, const str& destination);
// `set_redirection` for every enabled account of the domain whose type is
// the table's name, in ascending id order; the number that returned 1.
int32_t set_redirection_for_type(int32_t user, int32_t domain, const str& table, const str& flag_column,
                                 const str& night_column, const str& destination);
