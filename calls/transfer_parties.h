// Who a transferred call is between, for its records and the live call
// lists: the two sides of a call as its "from" and "to" name them, and what
// a blind transfer leaves in the call object.
//
// A call's "from" is the side of its primary leg (the leg that placed it,
// or the party a blind transfer handed on) and its "to" the other side.
// A leg's records take the call's parties as they are when the leg ends
// (its snapshot), so that a leg hung up before a transfer keeps the parties
// it talked with and a leg that ends after it names the new ones.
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

// After a blind transfer, before the target is dialled: the party that
// stays (`staying`, its address as `own_party` gave it before the transfer)
// becomes the call's caller, the target (`number` in the call's domain,
// with the display name of the account it names) its called party, and
// `transferred_by` its "referred_by".  An empty number (a target only its
// trunk knows) leaves the called party as it was.  The dial step may name
// the target more precisely afterwards (a speed dial, a mailbox).
void name_blind_transfer_parties(int32_t call, const str& staying, const str& number, const str& transferred_by);
