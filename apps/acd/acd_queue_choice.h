// Which waiting call of an agent group is served next.
//
// A group offers its waiting calls to agents one at a time: while one of
// its calls is in "next" (it holds the group's turn but found no agent to
// ring yet) or, unless the group rings in parallel ("parallel_ring"
// "true"), in "ringing", no other call is chosen.  Otherwise the call in
// "waiting" that entered the queue first ("i7"; ties keep the lower id) is
// chosen; with "policy" "same" a waiting call whose caller's address-book
// entry names an available main-list agent goes before the others, the
// earliest such call first.  Nothing is remembered between questions.
//
// Hazards: control half only, under `ctrl_run_mutex`.
#pragma once

#include <cstdint>

class acd_cobj;

// The call to serve now for the handle's group, never `excluded`; 0 when
// none is to be served.
int32_t select_next_waiting_call(const acd_cobj& handle, int32_t excluded);
