// The eight CSTA requests that SOAP clients send inside a SOAP Body:
// "makecall", "ClearCall", "DirectedPickup", "transfercall", and the
// reading and setting of do-not-disturb and forwarding.  Each sets the
// HTTP status, reason and document itself (soap_csta_documents.h): 200
// "Ok" and the response, or 500 and a Fault with the CSTA error value
// (reason "Internal Server Error" for the call requests, the value itself
// for the feature requests).  Nothing is logged here; the operations they
// start log and send their own events.
//
// Devices are read as on the CSTA link (the name before "@") and looked up
// among the accounts of the session's domain (for a request without a
// login, the domain of its Host).  Safe forms:
//  - a user's session (`user` not 0) acts only on its own account and on
//    the accounts it may watch (interfaces/csta/csta_rights.h); any other
//    device gets the Fault "privilegeViolation" and nothing changes;
//  - ClearCall finds only call objects of the session's domain;
//  - TransferCall's leg must be one of the domain's (csta_find_call_leg).
//
// - MakeCall: a click-to-dial call from the calling device to the called
//   number, without the prompt for "autooriginate" "donotprompt" (any
//   case); answers the new call object's id and the device's name, also
//   when the call could not start.
// - ClearCall: hangs up the call object of that id.
// - DirectedPickup: calls the requesting device, which then dials the
//   domain's pickup code and the ringing user (the pickup feature decides).
// - TransferCall: the named leg goes, the call's highest other leg stays
//   and its account dials the target; answers the kept leg's Call-ID.
// - Get/SetDoNotDisturb, Get/SetForwarding: the account's "dnd", and its
//   "cfa"/"cfr", "cfb", "cfn" and "cfn_timeout" (one ring is 6 seconds),
//   each change first in the account's change log.
//
// Control half, under ctrl_run_mutex.
#pragma once

#include <cstdint>

#include "core/str.h"

struct http_session;

struct soap_csta_reply {
    int32_t status = 200;
    str reason;
    str document;
};

// `domain` is the session's domain, `user` its account for a user's
// session (0 for every other session).
soap_csta_reply soap_api_make_call(int32_t domain, int32_t user, const str& content);
soap_csta_reply soap_api_clear_call(int32_t domain, int32_t user, const str& content);
soap_csta_reply soap_api_directed_pickup(int32_t domain, int32_t user, const str& content);
soap_csta_reply soap_api_transfer_call(int32_t domain, int32_t user, const str& content);
soap_csta_reply soap_api_get_do_not_disturb(int32_t domain, int32_t user, const str& content);
soap_csta_reply soap_api_set_do_not_disturb(int32_t domain, int32_t user, http_session& session, const str& content);
soap_csta_reply soap_api_get_forwarding(int32_t domain, int32_t user, const str& content);
soap_csta_reply soap_api_set_forwarding(int32_t domain, int32_t user, http_session& session, const str& content);
