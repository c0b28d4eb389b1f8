// /rest/system/session, the login resource of the browsers and apps.
//
// GET tells a browser what it needs before its login (language, the HTTPS
// port to move to, whether password reset and second-factor codes are
// offered) and, with a session, the session's kind, names, limits and the
// values the client configures itself with.  POST and PUT carry an action
// by "name" and "value": "auth" (log in; with a "session" member the app
// login), "reset" and "2fac" (mail a temporary password, send a code),
// "id" and "domain" (the account and domain an administrator works on),
// "lang", "delete" (log out), and the delegated logins: "3rd" and "session"
// make and use one-time login tokens (auth_tokens.h), "google" signs in
// with a Google ID token (google_sign_in.h).  DELETE logs out.  Every
// refusal is the JSON answer "false" (or "\"\"" for a failed login); other
// methods get 404.
//
// Control half, under ctrl_run_mutex, inside one HTTP request.
#pragma once

#include "core/str.h"

struct http_request;

void rest_system_session(http_request& connection, const str& method, const str& body, const str& host);
