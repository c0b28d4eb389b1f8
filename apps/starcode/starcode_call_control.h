// The star codes that act on calls the user already has: parking the held
// call, merging the user's calls into an open conference room, handing the
// held call on to a number or to the user's cell phone, and joining
// another account's call (barge, teach, mix-in, listen).
//
// Hazards: control half only, under `ctrl_run_mutex`.  These hang up,
// re-point and hand on legs of other calls; the conference code detaches
// the star-code handle (`id` becomes 0).
#pragma once

#include "core/str.h"

class starcode_cobj;

// The park code with the orbit `argument` (empty: the first free one).
str starcode_park(starcode_cobj& c, const str& argument);
// The conference code; `argument` names the room (empty: the first open
// room of the domain).
str starcode_conference(starcode_cobj& c, const str& argument);
// The transfer code with the destination `argument`; empty when the held
// call has lost its other party (the code counts as not matched).
str starcode_transfer(starcode_cobj& c, const str& argument);
// The held call to the user's cell phone; `trunk_check` for the code that
// is refused while the user's own leg runs over a trunk.  Empty when that
// check refuses (not matched).
str starcode_call_to_cell(starcode_cobj& c, bool trunk_check);

// The joining modes of the barge family.
enum class join_kind : uint8_t { barge, teach, mixin, listen };
// A barge-family code naming the account `argument`; empty when it does
// not join (not matched).
str starcode_join_call(starcode_cobj& c, join_kind kind, const str& argument);
