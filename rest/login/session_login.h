// The login of a browser by name and password proof (the "auth" action of
// /rest/system/session): the super administrator of the settings, a system
// administrator, a domain administrator or an extension.  A granted login
// opens the peer's address and port in the web access list for the
// session's lifetime, stores a new session (id of 20 characters over 0-9
// and a-z from the kernel's random source, tied to the request's Origin),
// records the login in the history and queues the "session" cookie.
//
// The proof is the MD5 digest of the password in lower-case hex; the
// challenge form replaces it by the digest of name, web password, nonce,
// time and validity, good until time plus validity, and only while that
// time lies within five minutes of the server's clock either side; each
// nonce logs in once (the nonces are kept ten minutes, at most 100 000;
// beyond that a challenge login is refused and logged).  An extension logs in
// with its app password (plain or digest, no second factor), its web
// password (with the second factor) or a temporary password (once; the
// account then has to choose a new password).
//
// Safe forms: an empty `pw_pass` and an empty stored password never match;
// every proof, password and code is compared in constant time; a failed
// attempt counts against the peer (automatic blacklist) besides its log
// line and history row.  The caller learns nothing of which test failed.
//
// Control half, under ctrl_run_mutex, inside one HTTP request.
#pragma once

#include "core/str.h"

struct http_request;

// "true" logged in (the connection is bound to the new session); "false"
// failed; anything else: the web password matched but the second factor
// is missing, and the text lists the channels that can bring a code
// (possibly empty).
str session_login(http_request& connection, const str& name, const str& proof, const str& code, const str& host,
                  bool challenge, const str& nonce, const str& time, const str& validity);
