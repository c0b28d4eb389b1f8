// The control list of an IVR node (its "soap_uri"): what the node does with
// the result of a key pattern or an initial match when the list is not
// empty.  Entries run in order: an "action:" entry at once (language, client
// matter code, an account's dial plan or setting, goto, refer, bye, or an
// Action URL whose answer the node's response patterns read); any other
// entry is a web service that receives the SOAP request "IVRInput" and
// answers "IVROutput" with new prompts or a destination.
//
// Answers come back later, each on its own, and find the call again by the
// call object id and the node id in the request's key.  An answer acts only
// while the call object still exists, belongs to the application "ivrnode"
// and its "iu" is still the node; otherwise it is dropped with a log line,
// so a late answer never writes into the columns of the application that
// has taken the call since (after a "goto", say).
//
// Hazards: control half only, under `ctrl_run_mutex`; the completion
// callbacks arrive there from the HTTP client.
#pragma once

#include "net/http_message.h"

// The completion of an "IVRInput" request.
void web_callback(const str& context, const str& host, const str& path, int32_t status, const str& body,
                  const http_header_list& headers);
// The completion of the "url" action's request.
void ivrnode_acturl_callback(const str& context, const str& host, const str& path, int32_t status, const str& body,
                             const http_header_list& headers);
