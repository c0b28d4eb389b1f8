// The caller ID of an outgoing call: the caller-ID rules' choice, then the
// DID policy ("didr" of the domain, else the system's): "system", "domain"
// or "trunk" allow only numbers that are DIDs ("user_alias" rows of type
// "did") of the whole system, of the domain or of the trunk, and put the
// domain's or the trunk's default number in place of any other (logged);
// every other value leaves the number free.
//
// Hazards: control half only, under `ctrl_run_mutex`.
#pragma once

#include "trunks/caller_id_rules.h"

// The rules' result (true when a rule yielded the caller ID); `out` holds
// the number and display name the call presents.
bool check_ani_assignment(const caller_id_request& request, caller_id& out);
