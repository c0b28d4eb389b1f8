// One-click call control over HTTP: "remote_call.htm" starts a
// click-to-dial call, "answer_call.htm", "hangup_call.htm" and
// "holdresume_call.htm" act on a call of the user, "playpage.wav" pages a
// paging group with a file, and "call_state.htm" marks a user busy on an
// outside call.  Callers authenticate by their web session, Basic
// credentials, "password" or Base64 "auth" parameters, or an MD5 token that
// holds until "time" plus "duration"; "call_state.htm" by the web password
// or the shared `presence_auth_token`.  Secrets are compared in constant
// time; every refusal is a Basic challenge counted against the peer.
//
// Main thread, under ctrl_run_mutex, inside the request dispatcher (the
// request's parameters are in the connection's map).
#pragma once

#include "core/str.h"

struct http_request;

// Answers the page when it is one of the six (true), else false.
bool remote_call_page(http_request& connection, const str& page);
