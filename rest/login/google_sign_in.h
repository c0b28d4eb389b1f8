// Google sign-in: the session action "google" carries a Google ID token;
// Google's token-information service ("oauth2.googleapis.com" over HTTPS,
// its certificate and name checked) tells the e-mail address in it, and the
// connection is logged in as the system or domain administrator with that
// "email" whose address list admits the peer, else as the extension with
// that address.
//
// It is off for a domain until the domain of the request's Host has
// "google_client_id": until then the action answers "false" and contacts
// nobody.  Only a 200 answer counts, and only when its "aud" is that client
// id and "email_verified" is true, so a token made for another application
// logs nobody in.  An empty token or one over 4 096 bytes, and a request
// while 16 lookups are pending, answer "false" at once; every "false" counts
// as a failed login of the peer.  The answer (the session id as a JSON
// string, or "false") goes out later on the same connection, when it is
// still open; the session starts like every REST login.
//
// Control half, under ctrl_run_mutex: the request, and the answer from the
// outbound HTTP client.
#pragma once

#include <cstdint>

#include "core/str.h"

struct http_request;

constexpr const char* google_token_host = "oauth2.googleapis.com";
constexpr int google_token_max_length = 4096;
constexpr int google_max_pending = 16;

// Answers "false" now, or sends nothing and answers later.
void google_sign_in(http_request& connection, const str& id_token);

// The host (with port) asked in place of Google's, for tests.
void set_google_token_host_for_test(const str& host);
