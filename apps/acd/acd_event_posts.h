// The call events an agent group posts to its outside application: when a
// call enters the queue, is connected, redirected or ends, the group's
// "soap_welcome" address receives one POST, JSON ("json:" or "jsons:"
// followed by host and path) or the SOAP request "ACDWelcome" with the
// action "IvrInput" ("soap:", "soaps:" or a plain URL).  Fire and forget:
// the answer is only logged, and a failure never touches the call.
//
// Hazards: control half only, under `ctrl_run_mutex`.  The values come from
// callers and are escaped for the body they enter.
#pragma once

#include <cstdint>

#include "apps/soap_bodies.h"
#include "core/str.h"

// The event's fields but the reason, from the call object; `state` empty
// takes the call's queue state.
acd_event fill_acd_event(int32_t call, const str& state);
// Posts the event of the call to the group's address; nothing without one.
void post_acd_event(int32_t group, int32_t call, const str& state, const char* reason);
