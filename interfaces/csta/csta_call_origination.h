// CSTA requests that place or move calls: MakeCall (a click-to-dial call
// from the user's phones, with or without the prompt, or a call of an IVR
// node), ConsultationCall (hold, then a second call from the same device),
// SingleStepTransferCall (the other party called onward) and TransferCall
// (an attended transfer, as if the phone had sent a REFER with Replaces).
//
// A session of an account calls from its own account, whatever the request
// names; the other requests act only where the session may
// (csta_call_legs.h).  New destinations are dialled as calls, and the
// Refer-To is printed by the URI writer, which escapes its Replaces.
// Replies come at once and report the call found or started, not its
// outcome: MakeCall's callID is the Call-ID of the new call's first leg,
// ConsultationCall's the new call object's id.
//
// Control half, main thread, under ctrl_run_mutex.
#pragma once

#include "web/streams/csta_link.h"

void csta_make_call(csta_request& request);
void csta_consultation_call(csta_request& request);
void csta_single_step_transfer_call(csta_request& request);
void csta_transfer_call(csta_request& request);
