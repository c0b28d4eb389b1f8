// CSTA application sessions (ECMA-354): the login of an application
// (StartApplicationSession), the renewal and the end of its session, and
// the removal of a session with its monitors.
//
// A CSTA session is an entry of the web server's session map
// (web/http/web_sessions.h) of level 3 whose property "tcp_socket" names the
// connection it belongs to; "domain" (and "login_domain") name its domain,
// and an account's login adds "user", "id", "login_id" and "login_name".  A
// session without "user" is a domain-level login and acts for the whole
// domain.  Its timer (control timer queue) calls `csta_remove_session` with
// its id after the session's duration: `web_timeout` seconds (60 when not
// above 0), or less when the application asks for less.
//
// Logins and their safe forms:
//  - an account logs in with its web password (`web_pass`, never empty),
//    compared in constant time, when no second factor is asked;
//  - a name that is no account of the domain is the domain-level login:
//    the domain's `csta_username` and a non-empty `csta_password` (an
//    empty one switches the login off), from an address of `csta_address`
//    (empty: any; 127.0.0.1 always);
//  - every refused login counts against the peer in the automatic
//    blacklist, with the web login's weight, and is answered
//    "serverResourcesBusy".
// ResetApplicationSessionTimer and StopApplicationSession reach only the
// CSTA sessions of the requester's domain: any other id (another domain's
// session, a web login, an id that names no session) is answered
// "invalidSessionID" and nothing is removed.
//
// Control half, under ctrl_run_mutex: requests on the main thread, expiry on
// the control timer thread.
#pragma once

#include <cstdint>

#include "core/str.h"
#include "web/streams/csta_link.h"

void csta_start_application_session(csta_request& request);
void csta_reset_application_session_timer(csta_request& request);
void csta_stop_application_session(csta_request& request);
// Timer callback "csta_remove_session" and the end of a CSTA connection:
// deletes every monitor of the session, then the session.  An empty id
// does nothing.
void csta_remove_session(const str& session_id);
// The duration of a session for the requested text (empty: none asked):
// web_timeout (60 when not above 0), or the request when it is smaller.
int32_t csta_session_duration(const str& requested);
