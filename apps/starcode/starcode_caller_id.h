// The star code that chooses which of the user's caller-IDs outgoing calls
// present ("*59" by default), within the domain's "anipolicy": "ani" any
// number, "nanpa" any North American number in global form, "domain" a
// number of the domain's list or of an extension's list, "own" a number of
// the user's own list; any other policy allows none.  A number, '*' and a
// destination set the caller-ID and dial the destination at once.
//
// Hazards: control half only, under `ctrl_run_mutex`.  Dialling hands the
// call on and detaches the handle.
#pragma once

#include <cstdint>

#include "core/str.h"

class starcode_cobj;

// The code's argument (number, optionally '*' and a destination): the step
// "thanks", "numnotfound", or the empty text once the call was dialled.
str starcode_outbound_caller_id(starcode_cobj& c, const str& argument);
