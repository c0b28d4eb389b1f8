// Call park: putting the other party of a user's call on a park orbit, and
// finding a parked call to retrieve.
//
// A parked call is an ordinary call object of type "orbit" whose "iu" is
// the account it waits on (an orbit account, or an extension serving as
// its own orbit); `orbit_cobj` (orbit_cobj.h) serves it while it waits.
// An orbit holds at most one call.  Orbit lists (the account setting
// "orbits", else the domain's) are blank-separated orbit names, tried in
// list order.
//
// Hazards: control half only, under `ctrl_run_mutex`.  `park_call` hangs
// up the parking user's leg and re-points the call's media.
#pragma once

#include <cstdint>

#include "core/str.h"

// Parks the far party of the user's call (the connected one, else the one
// held last; `except_leg` is never chosen) on the named orbit, or on the
// first free orbit of the user's list when `orbit` is empty.  Returns the
// orbit account, or 0 (logged, nothing changed) when nothing was parked.
int32_t park_call(int32_t domain, int32_t user, int32_t except_leg, const str& orbit);
// The call parked on the named orbit or IVR node (empty name: on the first
// occupied orbit of the account's list; without a list, the domain's
// lowest orbit call unless it waits on an extension); 0 when none.
int32_t find_parked_call(int32_t account, int32_t leg, const str& orbit);

// Finders over the legs of an account (its "ext"), other than `except_leg`:
// the lowest connected one, else the one held last.
int32_t find_leg_to_park(int32_t account, int32_t except_leg);
// The leg whose call was put on hold last (a hold time beats none, the
// later beats the earlier; without any, the highest leg).
int32_t find_held_leg(int32_t account, int32_t except_leg);
// The lowest connected leg of the account.
int32_t find_connected_leg(int32_t account);
