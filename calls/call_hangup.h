// Ending legs and calls.
//
// A leg goes live, then "terminated" by `hangup_leg` (the server half ends
// its dialog), then away by `remove_leg` when the server half reports its
// port gone, by the expired-leg sweep, or with its call.  A call goes live,
// then (after `hangup_call`) has terminated legs and a destroy timer of ten
// seconds, then is destroyed by its last `remove_leg`, by the timer or at
// once.  `destroy_call` writes the call's one "cdr" row.  A call destroyed
// at once or by the timer first removes the legs still there as
// `remove_leg` does, so that their records are written too (an
// administrator's hang-up would otherwise leave a record without its
// parties).
//
// Every operation tolerates a call or leg that is already gone (a late
// report or timer): it does nothing, or only cancels the timer.  So a
// second hang-up, or a hang-up racing the last removal, leaves no stale row
// and writes no second record.
//
// Hazards: control half only, under `ctrl_run_mutex`; the destroy timers
// run on the control timer queue, which takes the same mutex.
#pragma once

#include <cstdint>

#include "core/str.h"

// Ends one leg with that final status (codes above 1000: the code less
// 1000, with a CANCEL marked "completed elsewhere").
void hangup_leg(int32_t call, int32_t leg, int32_t status, const str& reason);
// Removes a leg whose call port is gone: closes its recordings, writes its
// records, deletes the row, and destroys the call after its last leg.
void remove_leg(int32_t call, int32_t leg, const str& quality_report);
// Ends every leg of the call; removes its legs and destroys it at once
// (`immediate`) or ten seconds later unless its last leg goes first.
void hangup_call(int32_t call, int32_t status, const str& reason, bool immediate);
// Writes the call's record and removes the call and its legs.
void destroy_call(int32_t call);
// Ends every leg of the call except its primary leg, `keep_leg` and legs
// held from Teams.
void disconnect_other_legs(int32_t call, int32_t keep_leg, int32_t status, const str& reason);
// Writes and delivers the record of an agent logging in to or out of an
// agent group (an empty "i": no call).
void record_agent_login_cdr(int32_t account, int32_t group, const str& reason, bool login);
// The calls waiting for their destroy timer.
int32_t pending_call_destructions();
