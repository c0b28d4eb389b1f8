// Camp-on callbacks: a caller who found an extension busy or unavailable
// may leave a request (a row of "autocallback", written by the attendant's
// camp-on offer: "fuser" the requesting extension or empty for an outside
// caller whose number is in "number", "tuser" the target, "ts" the time,
// "active" "true" when the target had no leg then).  Whenever an account's
// dialog state is recalculated the requests it takes part in are checked,
// and a servable one becomes a system-placed call of kind "camp" that
// rings the requester and announces the target.
//
// The camp-on switch, the domain's "camp_enabled" or else the system
// setting: "false" drops every request, a number N drops requests older
// than N seconds, anything else keeps them.
//
// Hazards: control half only, under `ctrl_run_mutex`.  A check may start a
// call; rows are looked up again after it.
#pragma once

#include <cstdint>

// Starts the callback that the account's state change makes possible.
void check_auto_callbacks(int32_t account);
// The first request (lowest row id) of the account as requester or as
// target that the camp-on switch keeps; dropped rows are deleted on the
// way.  0 when none.
int32_t find_auto_callback(int32_t account, bool as_requester);
// Places the callback of the request; a request whose requester is in
// do-not-disturb towards the target or has no device stays for later.
void start_auto_callback(int32_t row);
