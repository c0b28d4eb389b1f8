// The star code that chooses which of the user's caller-IDs outgoing calls
// present ("*59" by default), within the domain's "anipolicy": "ani" any
// number, "nanpa" any North American number in global form, "domain" a
// number of the domain's list or of an extension's list, "own" a number of
// the user's own list; any other policy allows none.  A number, '*' and a
// destination set the caller-ID and dial the destination at once.
//
// A caller-ID list is a blank-separated text of entries, each a number or
// "label:number"; the first plain entry is the caller-ID in use.
//
// Hazards: control half only, under `ctrl_run_mutex`.  Dialling hands the
// call on and detaches the handle.
#pragma once

#include <cstdint>

#include "core/str.h"

class starcode_cobj;

// True when an entry of the list is the number (entries normalised for the
// domain; an entry of more than two ':'-fields is no number).
bool ani_list_contains(int32_t domain, const str& list, const str& number);
// Rewrites the account's caller-ID list with the number first, the other
// entries after it in their order, without the entries of that number and
// without repeats.
void ani_list_put_first(int32_t domain, int32_t account, const str& number);
// The code's argument (number, optionally '*' and a destination): the step
// "thanks", "numnotfound", or the empty text once the call was dialled.
str starcode_outbound_caller_id(starcode_cobj& c, const str& argument);
