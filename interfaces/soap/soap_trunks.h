// "CreateTrunk" and "DeleteTrunk": a domain's trunks by name.
//
// CreateTrunk hands every child (lower-cased names, each logged at level
// 9), "Name" and "Domain" included, to the trunk writer
// (trunks/trunk_creation.h): a new trunk, or the domain's trunk whose id a
// "Trunk" child gives, with every setting not given written empty.  The
// answer is the trunk's Index, 0 on a refusal ("There was a problem in
// creating the trunk"), preceded by "Ok" false when the request was invalid
// or named no domain.  A "Trunk" child naming no trunk of the domain is
// refused.
//
// DeleteTrunk deletes every trunk of the domain of that name, with its CO
// lines, its dial-plan entries and its inbound numbers (the plans stay),
// for the caller's session; "Ok" true when one was deleted.
//
// Control half, under ctrl_run_mutex.
#pragma once

#include "core/str.h"

struct http_session;

str soap_api_create_trunk(const str& content);
str soap_api_delete_trunk(http_session& session, const str& content);
