// Starting an external call: the one road by which a call object's dialled
// number leaves through a trunk, goes back into the system (a loopback
// rule) or reaches an account of the domain.
//
// In a fixed order: the caller's outbound permission ("euse" "mailbox"
// refuses), the number in the plan's style, the do-not-call lists, Teams
// routing, the dial plan, the domain's trunk-call limit, and for a trunk
// the rate and credit, a CO line, the caller ID and the trunk's headers;
// then the new leg and its start-dialog command.  A refusal is an outcome
// with its log line and changes nothing; the caller decides what the
// caller hears.
//
// Teams routing takes a dialled text whose third ";" field is "x-m=VALUE"
// past the dial plan and the domain's limit, so it is taken only for a
// call whose primary leg came in over a trunk with "teams" "true" (a phone
// cannot dial past the plan that way).  A trunk call whose header build
// gives no Request-URI or no From is refused as `no_route`.
//
// Hazards: control half only, under `ctrl_run_mutex`.  Returns before the
// INVITE is sent; a CO-line failover is a nested call on the same thread.
#pragma once

#include <climits>
#include <cstdint>

#include "core/str.h"
#include "trunks/dial_plan.h"

struct external_call_request {
    int32_t call = 0;
    int32_t calling_leg = 0;  // its "sec", "ext" and call reference are read
    int32_t account = 0;      // whose permissions, plan, caller ID and credit apply
    str dialled;              // a number or a SIP address
    int32_t start_preference = INT32_MIN;
    bool alerting = false;  // the new leg rings a cell phone
};

// `new_leg` is written for `routed` only.
dial_outcome start_external_call(const external_call_request& request, int32_t& new_leg);
// Sends the dialled number back into the system, past the dial plan, as a
// loopback call to that number in the call's domain (it comes in again as
// a call from outside would).  Always `routed`.
dial_outcome start_loopback_call(const external_call_request& request, int32_t& new_leg);
