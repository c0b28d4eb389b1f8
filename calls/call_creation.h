// The second stage of an incoming call: the admitted call becomes a call
// object with its first leg (the caller's dialog), inbound charging
// starts, the new-call action URLs go out, the caller's port gets its
// codecs, capture and CO line, and the first routing step is taken: a
// Replaces takeover, Teams number mapping, the cell-phone menu or call-back
// of an extension, or dialling the destination.
//
// Hazards: control half only, under `ctrl_run_mutex`.  The rows are stored
// before the routing step runs, so whatever it starts sees them.
#pragma once

#include <cstdint>
#include <vector>

#include "channel/incoming_call_record.h"
#include "core/str.h"
#include "sip/name_addr.h"

// What the first stage found out about an admitted call.
struct incoming_call_context {
    const incoming_call_record* record = nullptr;
    int32_t domain = 0;
    int32_t account = 0;  // the calling account, 0 for none
    int32_t trunk = 0;
    bool loopback = false;
    name_addr caller;  // in the trunk's or tenant's number context
    name_addr called;
    name_addr caller_named;  // with display names from the address book
    name_addr called_named;
    int32_t dial_plan = 0;
    str destination;
    int32_t destination_account = 0;
    int32_t co_line = 0;  // the CO line taken for a trunk call
    str score;
    str melody;
};

// Creates the call and takes its first routing step.
void create_incoming_call(const incoming_call_context& c);

// What a Teams call dials: an account of the domain that the called number
// names with "+" or "+" and the trunk's country code in front, else the
// number.  For a Teams extension the number is first put into global form
// and "+account" is tried first; for a Teams trunk the number is taken as
// received and "+CC account" is tried first.
enum class teams_form { plus_cc_account, plus_account, number };
struct teams_target {
    str number;
    teams_form form = teams_form::number;
};
teams_target teams_extension_target(int32_t domain, int32_t trunk, const str& called_user);
teams_target teams_trunk_target(int32_t domain, int32_t trunk, const str& called_user);


