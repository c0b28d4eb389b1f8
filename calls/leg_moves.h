// Moving a leg out of the call it was created for into another, running
// call: an INVITE with Replaces takes over a dialog of another call, a
// pickup or park retrieval connects the dialling phone to a waiting party,
// and the connect code joins a given leg.  Also the notice that tells a
// trunk's provider which agent took its call.
//
// A call owns its legs through their "ref"; after a move the leg's former
// call is hung up and torn down as usual, and the leg lives on in its new
// call.  The server half learns of each change through the posted commands
// (caller-ID, dialog state, connect, INFO), applied in posting order.
//
// Hazards: control half only, under `ctrl_run_mutex`.  These operations
// hang up calls and hand responses to call applications, which may delete
// rows; callers re-read what they need afterwards.
#pragma once

#include <cstdint>

#include "core/str.h"

// The leg that a Replaces header (Call-ID;to-tag=..;from-tag=..) names in
// the caller's domain: a leg whose dialog has that Call-ID, else a leg the
// system started for a call whose Call-ID it is; when the header gives a
// from-tag, it must match the tag the leg recorded of its remote party
// (RFC 3891).  0 when none.  Legs of other domains are never found, so one
// tenant cannot take over another's dialog by its Call-ID.
int32_t find_replaced_leg(int32_t domain, const str& replaces);
// The new leg takes the replaced leg's place in that leg's call: its own
// call ends (486), its dialog is answered and the call's application gets
// an answer for it.  Nothing when both are of one call already.
void join_replacing_leg(int32_t replaced_leg, int32_t new_leg);
// The joining leg enters `call` and is connected with `target`; its former
// call ends (486).  Agent-group and hunt-group calls keep their state and
// other legs; any other call drops its other legs and becomes an attendant
// call on `target`.
void connect_leg_into_call(int32_t call, int32_t joining_leg, int32_t target_leg);
// Whether the asking leg may join the target leg's call: never across
// domains; from an agent-group call only when the target's extension is an
// agent of, or holds the "acd" permission on, the target call's group.
bool may_connect_to_call(int32_t asking_leg, int32_t target_leg);
// Tells the call's legs on trunks that want it ("info_agent") which agent
// took the call, unless the call's "ia" names that agent already.
void send_agent_connect_info(int32_t call, int32_t agent);
