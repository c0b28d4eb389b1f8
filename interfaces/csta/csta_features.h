// The features a CSTA application reads and changes: message waiting
// (Get/SetMessageWaitingIndicator), do-not-disturb (Get/SetDoNotDisturb)
// and forwarding (Get/SetForwarding); and `csta_notify_feature_change`,
// through which the account code, the do-not-disturb code and the
// registrar report every change of these features and of registrations to
// the account's monitors (DoNotDisturbEvent, ForwardingEvent, Out- and
// BackInServiceEvent), whoever made it.
//
// Devices are accounts of the session's domain (the text before "@").
// Values are stored as received: only "true" turns do-not-disturb or a
// forwarding on, and forwardDN is kept whole.  One ring counts six
// seconds: a ringCount N is stored as cfn_timeout N x 6, reported as
// cfn_timeout / 6 + 1.  Each change adds its line to the change log.
//
// Rights (safe form): the set requests, GetMessageWaitingIndicator and
// GetForwarding act only on the session's own account or an account it may
// watch (a domain-level session on all of its domain); another device gets
// "privilegeViolation" and nothing is stored.  GetDoNotDisturb answers for
// every account of the domain, as a busy lamp shows it.
//
// Control half, under ctrl_run_mutex: requests on the main thread, feature
// changes wherever they happen.
#pragma once

#include <cstdint>

#include "core/str.h"
#include "web/streams/csta_link.h"

void csta_get_message_waiting_indicator(csta_request& request);
void csta_set_mwi(csta_request& request);
void csta_get_do_not_disturb(csta_request& request);
void csta_set_dnd(csta_request& request);
void csta_get_forwarding(csta_request& request);
void csta_set_forwarding(csta_request& request);

// Feature names: "dnd", "cfa", "cfb", "cfn", "cfn_timeout" and "REGISTER";
// other names are only logged.  Nothing happens for an account without
// monitors.
void csta_notify_feature_change(int32_t domain, int32_t account, const str& feature, const str& value);
// The registrar's form: a registration of the account came or went.
void csta_register_feature(int32_t account, bool registered);
// The ring count reported for a no-answer time in seconds.
int32_t csta_ring_count(const str& seconds);
