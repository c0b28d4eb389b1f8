// Changes made on a desk phone itself (call forwarding, do-not-disturb,
// agent state), which phones subscribed to "as-feature-event" send in the
// bodies of their SUBSCRIBE requests.
//
// The body is XML: request elements "SetForwarding", "SetDoNotDisturb" and
// "SetAgentState" (any namespace prefix, any letter case) whose children
// carry the values ("forwardingType", "activateForward", "forwardDN",
// "ringCount", "doNotDisturbOn", "requestedAgentState").  Only one kind is
// applied: forwarding when the body asks for it, else do-not-disturb, else
// the agent state.  Each change is entered in the account's change log
// with the phone's address.
//
// The body comes from the phone: it is read in one linear pass, only when
// it is at most `feature_body_limit` bytes, and at most
// `feature_element_limit` elements are read at each of its two levels.
//
// Hazards: control half only, under `ctrl_run_mutex`.
#pragma once

#include <cstdint>

#include "core/str.h"

constexpr int feature_body_limit = 16384;
constexpr int feature_element_limit = 64;

// What a body asks for; the kinds it holds and the last value of each
// child.  Types, switches and states are lower-cased, the target and the
// ring count taken as they are.
struct phone_feature_request {
    bool forwarding = false;
    bool do_not_disturb = false;
    bool agent_state = false;
    str forwarding_type, activate, target, dnd_on, ring_count, requested_state;
};

phone_feature_request read_phone_feature_request(const str& body);
// Applies a body that the account's subscription row carried.
void apply_phone_feature_event(int32_t account, int32_t registration, const str& body);
