// "ReferCallRequest": a user's current call is transferred as if the user's
// phone had sent a REFER for it (calls/refer_transfer.h), without a SIP
// answer to a REFER.
//
// The request names the user by "User" (account name, "@", domain name)
// and the target by "Destination" (a number, a SIP URI, or a name-addr
// ending in ">"); both names are compared exactly.  The user's call is its
// lowest-numbered leg.  Every request, also one that finds no account or no
// call, is answered with the empty "ReferCallResponse".
//
// Safe form: the request is open to every session, so a session below
// system administrator reaches only accounts of its own domain ("domain"
// property; for a request without a login the domain of its Host), and a
// user's session (level 3) only its own account ("id" property).  Any
// other account is treated as one without a call.
//
// Control half, under ctrl_run_mutex.
#pragma once

#include "core/str.h"

struct http_session;

str soap_api_refer_call(http_session& session, const str& content);
