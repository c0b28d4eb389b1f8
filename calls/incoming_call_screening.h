// The first look at a new incoming call: callers that belong to no domain
// and accounts that may not call out are refused, a trunk's number script
// names the calling and called numbers, anonymous callers get a generated
// number, the address books give black and white lists and ring melodies,
// and the spam-lookup script is asked when the domain rejects spam.  The
// call then goes on to `incoming_call` with a score and a melody.
//
// State: one counter of rewritten anonymous callers for the process.
// Hazards: control half only, under `ctrl_run_mutex` (the counter relies on
// it).
#pragma once

#include <cstdint>

#include "channel/incoming_call_record.h"
#include "core/str.h"

// Screens the call and hands it on, or answers the caller's port.  The
// record's caller item may be rewritten (anonymous callers).
void screen_incoming_call(incoming_call_record& record);

// The user for the `counter`th anonymous caller by the pattern: every 'X'
// or 'x' is replaced by the digit at the same position of the counter
// written with as many digits as the pattern is long (zeros in front, the
// leading digits of a longer counter dropped); other characters stay.
str anonymous_caller_user(const str& pattern, uint32_t counter);
