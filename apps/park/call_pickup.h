// Call pickup and barge-in: choosing the ringing leg that a user may pick
// up (of a named account, or anywhere in the user's pickup scope), and
// setting up the media when a user joins another's call.
//
// Pickup only chooses: the star codes hang up the other ringing phones and
// join the legs.  A call that started ringing less than a second ago is not
// picked from an extension, so a pickup does not race the phone's own
// answer.
//
// Hazards: control half only, under `ctrl_run_mutex`.
#pragma once

#include <cstdint>

#include "core/str.h"

// The leg of a call of the named account that the picker may pick up; 0
// when none.  `report` logs an account kind that cannot be picked up.
int32_t directed_pickup(int32_t picker, int32_t picker_leg, const str& target, bool report);
// The first leg to pick up in the picker's pickup scope (its "pickups"
// list in order, else any call of the domain it may pick up); 0 when none.
int32_t undirected_pickup(int32_t picker, int32_t picker_leg);

// How a joining user takes part in another's call.
enum class barge_mode : uint8_t {
    barge,   // all three hear each other
    teach,   // the monitored user and the joining one hear each other
    mixin,   // the monitored user hears the joining one
    listen,  // the joining user hears the call silently
};
// The mode of a text; any text but "barge", "teach" and "mixin" listens.
barge_mode barge_mode_of(const str& text);
// The joining leg is answered and joins the target leg's call in the mode:
// its "tap" gets the mode's name, and for barge and listen its "listener"
// the target leg.
void barge_in_call(int32_t target_leg, int32_t joining_leg, const str& mode);
