// The wake-up time typed on the keypad (complete as `wakeup_time_complete`
// of apps/typed_time.h says): storing it as the account's "wakeup"
// setting, which plans the call and is announced to outside systems
// through the account's and the domain's wake-up action URLs.
//
// Hazards: control half only, under `ctrl_run_mutex`.
#pragma once

#include <cstdint>

#include "core/str.h"

class starcode_cobj;

// The wake-up code: the user's own wake-up time (empty argument), or that
// of the room named behind the code, when the user may clean it up and is
// no hotel room itself; the call then acts as that room.
str starcode_wakeup_code(starcode_cobj& c, const str& argument);

// Stores the time ("930" as 9:30, "0715" as 07:15; empty clears it), sends
// the "acturl_wakeupcall" requests (or "acturl_clearwakeup" for an empty
// time) of the account and then of its domain, and returns the time as
// formatted.
str set_wakeup_time(int32_t account, const str& typed);
