// Responses on the legs that the system placed.
//
// `handle_primary_call_response` takes each response to an INVITE of a leg
// of ours (message 22) and the responses that call handling makes up
// itself: it keeps the leg's columns ("code", "ring", "connect", "source",
// "ua"), relays the progress to a transferring party, hands the response to
// the call's application and, for an answer, does what every answered call
// needs: connecting the legs, the caller's maximum call duration, automatic
// recordings and the connect charge.  What each application type gets is
// one row of the response rules (call_responses.cpp).
//
// Hazards: control half only, under `ctrl_run_mutex`.  Handlers may delete
// the call and its legs; the steps after them work from ids read before and
// tolerate missing rows.
#pragma once

#include "calls/call_response.h"
#include "core/str.h"

void handle_primary_call_response(const call_response& response);

// The receiver of message 22.
void ctrl_on_call_response(const str& payload);
