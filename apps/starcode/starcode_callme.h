// The call-me menu: a user away from the desk manages the calls parked for
// them (call objects of type "orbit" whose "ia" is the user): resumes one,
// dials out, hands one on, puts them into a conference room or connects
// two with each other; with nothing parked it reaches the own mailbox, the
// default auto attendant, the call-back list (the "callback" setting, a
// blank-separated list of numbers, the first one current), a call-back
// through a calling card, or the credit.  The steps "cm", "cmd" (dial a
// number typed into "i1"), "cmt" (hand the parked call to such a number)
// and "cblist" (the call-back list).
//
// Hazards: control half only, under `ctrl_run_mutex`.
#pragma once

#include <cstdint>

#include "core/id_set.h"

#include "core/str.h"

class starcode_cobj;

// The keys of the steps "cm", "cmd", "cmt" and "cblist"; false for other
// steps.
bool callme_key(starcode_cobj& c, const str& key);
// The prompt of "cm", "cmd", "cmt", "cblist" and "rb"; empty for other
// steps.
str callme_prompt(starcode_cobj& c);
// The user's parked calls, ascending.
id_set parked_calls(int32_t user);
// Brings the parked call H into the conference room O, as brought in by
// the handle's user: "trans", or "unavail" without a room or a leg.
str conference_parked_call(starcode_cobj& c, int32_t parked, int32_t room);

// Moves the primary leg of `first` into `second`, connects it with the
// primary leg there and drops `first` (assigned to the user as a
// star-code call first, so that its end runs no other application).
void bridge_parked_calls(int32_t user, int32_t first, int32_t second);
// The n-th (from 0) entry of the account's call-back list; empty for an
// account that is not an extension or a list without that entry.
str callback_list_entry(int32_t account, int32_t n);
