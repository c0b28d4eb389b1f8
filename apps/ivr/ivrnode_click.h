// Click to node: an IVR node calls a number through its dial plan and, when
// the called party answers, takes the call as if that person had called
// the node.  The call object has the application "ivrnode" from the start,
// so the responses to its outgoing leg reach the node's handlers (ringing,
// answer, failure with fail-over to the next rule of the dial plan).
//
// Hazards: control half only, under `ctrl_run_mutex`.
#pragma once

#include <cstdint>

#include "core/str.h"

// Starts the call under the Call-ID (a new one when empty) from the node to
// the number, showing the caller number (empty: the node itself).  False,
// with the call object being hung up with 486, when no rule of the node's
// dial plan takes the number.
bool ivr_click_to_node(const str& call_id, int32_t node, const str& number, const str& caller_number);
