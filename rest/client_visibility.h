// What the browser client may offer its caller, under /rest/system/:
//
//   visibility  GET: "version" and "password_policy" for everyone; with
//       the query's "domain" (and "user", an account of it) the domain's
//       "pinlength", and for the user's own callers or the domain's
//       administrators its number settings, spam and last-digits switches
//       and "lang", for the administrators also the four domain
//       administration switches as the settings' texts; without "domain",
//       for a system administrator, the system's "lang" and the switches as
//       JSON true
//   css  GET: a "text/css" sheet of ".pbx-..." rules, one a line, that
//       hide what the settings or the caller's role exclude
//
// Neither needs credentials: the client reads both before its login and
// they carry no secret; what depends on a domain or a role appears only to
// callers that pass its check.  Other methods are logged ("REST:
// Unsupported call") and answered 404.
//
// Control half, under ctrl_run_mutex.
#pragma once

#include "core/str.h"

struct http_request;

void rest_system_visibility(http_request& connection, const str& method, const str& query);
void rest_system_css(http_request& connection, const str& method);
