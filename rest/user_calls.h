// /rest/user/U/calls: the calls of an extension for its clients, with the
// actions the user may take, and acting on them.
//
// GET lists the user's calls (the calls with a leg of the user), with
// "type=domain" the domain's calls that are not private (while the
// account's "appcalls" filter is empty), or with "id=N" one call object
// with the dial strings of the actions offered (barge, listen, teach,
// pickup, connect; empty when not allowed or the domain has no star code)
// and whether the user may hang it up; "type=domain" with any id gives the
// first of the domain's calls alone in that form.  Each call: Call-ID, the Call-ID of
// its other active leg, type, parties, start and connect times, the user's
// leg's direction, hold and state, and its cmc.
// POST {"park":ORBIT,"id":CALL-ID} parks the other party of that call on a
// free park orbit; POST {"cmc":CODE,"id":...} sets a call's cmc (a
// Call-ID: the live call, or else the user's own records of it; a number:
// a call object in which the user has a leg).  DELETE "?id=N" hangs up a
// call the user is on (or an agent-group call of a group the user holds
// "acd" on) with 486.
//
// Only call objects of the user's domain are seen or touched; a private
// call in which the user has no leg is not shown by id; parking needs a
// leg in the call or "pickup" on the extension being parked.  Other
// methods are logged ("REST: Unsupported call for user") and answered 404.
//
// Main thread, under ctrl_run_mutex.
#pragma once

#include <cstdint>

#include "core/str.h"

struct http_request;

void rest_user_calls(http_request& connection, int32_t account, const str& method, const str& body,
                     const str& query);
