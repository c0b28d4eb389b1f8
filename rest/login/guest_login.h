// /rest/system/guestlogin, the guests' login that a script of the
// installation decides: the request goes to the scripts as the event
// "guest-login" with the connection's id and the body, and the script
// answers it later through guestLoginCallback.  A request that no script
// takes is answered at once: 503 "Service Unavailable" with
// {"error":"no_guest_login_script"} (404 while no script engine fills the
// slot), so that no caller waits for an answer that never comes.
//
// Control half, under ctrl_run_mutex, inside one HTTP request.
#pragma once

#include "core/str.h"

struct http_request;

void rest_system_guestlogin(http_request& connection, const str& method, const str& body);
