// CSTA call control on calls that exist: AlternateCall, AnswerCall,
// ClearConnection, DeflectCall, HoldCall, ReconnectCall and RetrieveCall.
//
// Each handler finds the leg its connection identifier names
// (csta_call_legs.h: within the session's domain, and only where the
// session may act), starts the operation through call routing (hold and
// take-back as if the phone had asked, hang-up, dialling) or the server
// half ("talk" and "hold" NOTIFYs), and answers at once; the events that
// follow come from the dialog states.  Nothing is changed before a refusal.
// DeflectCall's new destination is dialled as a call, with the dial plan of
// the remaining party's extension, never written into a header.
//
// Control half, main thread, under ctrl_run_mutex.
#pragma once

#include "interfaces/csta/csta_reading.h"
#include "web/streams/csta_link.h"

void csta_alternate_call(csta_request& request);
void csta_answer_call(csta_request& request);
void csta_clear_connection(csta_request& request);
void csta_deflect_call(csta_request& request);
void csta_hold_call(csta_request& request);
void csta_reconnect_call(csta_request& request);
void csta_retrieve_call(csta_request& request);

// The reply of a refused call request.
void csta_refuse(csta_request& request, const char* value);
// Whether the session may act on the leg found for the connection
// identifier; false with "privilegeViolation" in the reply.
bool csta_allowed_on_leg(csta_request& request, const csta_connection& connection, int32_t leg);
// Finds the leg of the connection identifier and checks the session's
// right; on failure the reply holds "invalidCallID" or "privilegeViolation"
// and the result is 0.
int32_t csta_acted_leg(csta_request& request, const csta_connection& connection);
