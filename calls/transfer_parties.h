// Who a transferred call is between, for its records and the live call
// lists: the two sides of a call as its "from" and "to" name them, and the
// calls a transfer leaves.
//
// A call's "from" is the side of its primary leg (the leg that placed it,
// or the party a blind transfer handed on) and its "to" the other side.
// Each talk of a transfer is a call of its own with its own record: the
// call before the transfer ends with its own start, answer and end, and
// the parties who go on move into a copy of it whose times start at the
// transfer.  A leg that moves closes its span first: the record of its
// time in the call it leaves (its history row, its trunk record) names the
// parties of that call, and its own start and answer become the moment of
// the move, so that its record at its end covers only the talk after it.
//
// Hazards: control half only, under `ctrl_run_mutex`.
#pragma once

#include <cstdint>

#include "core/str.h"

// The address of the call's party on the side of `leg`: the call's "from"
// when the leg is the call's primary leg, else its "to".
str own_party(int32_t call, int32_t leg);
// The address of the other side: the call's "to" when the leg is the
// primary leg, else its "from".
str far_party(int32_t call, int32_t leg);

// Who put a call through, as its records name the transferor: the display
// name and URI of `party` (a From, To or Referred-By value), without the
// tag or other header parameters that a phone's own From carries.
str transferor_address(const str& party);

// The answered leg's record of its time in `call` up to now, with the
// call's parties as they are now; the leg then starts anew (start now, no
// charge, no keys), answered now when `talking` (its new party is there
// already), else unanswered until that party answers (the answer of the
// call it joins stamps it), so that its next record never counts the new
// party's ringing as talk.  Its recordings stay with it until its end,
// which writes their rows.  A leg that never answered is left as it is: it
// talked with no one.
void close_leg_span(int32_t call, int32_t leg, bool talking);

// Moves the leg from `call` into `to_call`, with its callbacks.
void move_leg(int32_t leg, int32_t call, int32_t to_call);

// A copy of `call` for the talk that a transfer starts, between `from` and
// `to`, put through by `transferred_by`: a Call-ID of its own for its
// record, started now, answered now when `talking` (both parties are
// there), its timing segment open in talk then, and nothing of the time
// the original spent.  No leg belongs to it yet.  Its id.
int32_t copy_call_for_transfer(int32_t call, const str& from, const str& to, const str& transferred_by,
                               bool talking);

// After a blind transfer, before the target is dialled: every leg of `call`
// that goes on (`staying_leg`, the party handed on, becomes the primary
// one) closes its span and moves into a copy of the call between that party
// (`staying`, its address as `own_party` gave it before the transfer) and
// the target (`number` in the call's domain, with the display name of the
// account it names; an empty number, a target only its trunk knows, keeps
// the called party as it was), with `transferred_by` as its "referred_by".
// The call left ends with its transferring leg.  The id of the copy, which
// the target is dialled from; the dial step may name the target more
// precisely afterwards (a speed dial, a mailbox).
int32_t move_to_transferred_call(int32_t call, int32_t staying_leg, const str& staying, const str& number,
                                 const str& transferred_by);
