// Attended transfer: a user who has a call with one party and a second call
// with another joins the two far parties and leaves.  A phone asks for it
// with a REFER whose Refer-To carries Replaces; the web client's
// "att-transfer" commands ask without a REFER.
//
// The party of the call the user held moves into the other call.  When the
// second party has answered, both parties end up in a new call object
// copied from the call that stays, and both old calls are hung up; each of
// the three keeps a record of its own (the new one under a Call-ID of its
// own, "cdrid", naming the user in "referred_by").  When the second party
// still rings, the call that stays continues with the moving party waiting
// for that answer, and its record names the user in the same way.
//
// Hazards: control half only, under `ctrl_run_mutex`.  Hangs up calls and
// legs; callers re-read rows afterwards.
#pragma once

#include <cstdint>

#include "core/str.h"

// leg 1 and leg 2 are the transferring user's legs in call 1 and call 2.
// `port` and `cseq` name the REFER to answer (202, or 404 on refusal); an
// empty port or CSeq 0 sends no answer.
void attended_transfer(int32_t call_1, int32_t leg_1, int32_t call_2, int32_t leg_2, const str& port, uint32_t cseq);
