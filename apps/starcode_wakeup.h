// The wake-up time typed on the keypad: when the digits form a time of day,
// and storing it as the account's "wakeup" setting, which plans the call
// and is announced to outside systems through the account's and the
// domain's wake-up action URLs.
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

// Three or four digits whose tens of minutes are 0 to 5 and whose hour is
// 0 to 23.  Three digits starting with 0, 1 or 2 could take a fourth, so
// they are complete only when `terminated` (the end key came).
bool wakeup_time_complete(const str& typed, bool terminated);
// Stores the time ("930" as 9:30, "0715" as 07:15; empty clears it), sends
// the "acturl_wakeupcall" requests (or "acturl_clearwakeup" for an empty
// time) of the account and then of its domain, and returns the time as
// formatted.
str set_wakeup_time(int32_t account, const str& typed);
