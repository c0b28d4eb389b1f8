// The notices of a call for CRM systems, browser users and scripts: the
// CRM record of an extension's call, the browser pop-up while a call rings
// ({ "action": "crmcall", ... } to the account's WebSocket clients) and the
// script events "call-dialed" and "call-hungup".
//
// An outbound call of a local account gives a record when it starts ringing
// and one at its end when it was talked; an inbound call gives the pop-up
// and a record when it rings at an extension (from the leg's state change)
// and one at its end for the answering account when it was talked.  Calls
// between local accounts raise nothing here.  The CRM connector itself
// stands above the call routing and is reached through its slot.
//
// Hazards: control half only, under `ctrl_run_mutex`.
#pragma once

#include <cstdint>

#include "calls/call_state_services.h"
#include "core/str.h"

// The events of a change of the call's timing state (`state` "dw", "dr",
// "dt", or empty at the end of a segment; `final` at the segment's end).
void raise_call_state_events(int32_t call, int32_t domain, const str& from, const str& to, const str& type,
                             const str& answering, const str& duration, const str& cmc, bool final, const str& state);
// The pop-up while it rings and the CRM record of an extension.
void send_crm_call_event(const crm_call_event& event);
