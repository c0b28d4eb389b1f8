// The SOAP API's entry: the web server hands it the body of a request from
// a trusted client whose Content-Type is XML (web/http/request_dispatch.cpp
// decides that, and which session the request runs for), and sends back
// the status, reason and body it leaves.
//
// The body must be a SOAP envelope: its root's local name is "Envelope" in
// any case (else 500 "Not Implemented" with an empty body).  Every "Body"
// child of the envelope is walked, and every element of a Body is looked up
// by its local name, without regard to case, in the one table of actions
// (soap_request.cpp): a row runs when its name matches and the session may
// use it (any session, or system administrators only); an element that
// runs nothing is skipped without a trace.  Each action answers with its
// complete reply, which replaces the reply of an earlier element, so a Body
// of several actions runs them all and answers with the last; the status is
// then 200 and the reason "Ok", or for the CSTA requests the status, reason
// and document they set (soap_csta_requests.h).  When nothing ran the
// answer stays 200 with an empty reason and body.
//
// The request is logged at SOAP level 5 ("Receive SOAP request via HTTP
// interface") with its secrets masked.  At most `soap_max_children`
// elements of an envelope and of a Body are looked at (soap_vocabulary.h).
//
// Control half, main thread, under ctrl_run_mutex; a request is answered
// completely before this returns.
#pragma once

#include <cstdint>

#include "core/str.h"

struct http_session;

void soap_process_request(http_session& session, const str& request, int32_t& status, str& reason, str& reply);
