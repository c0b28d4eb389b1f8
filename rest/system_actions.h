// Two system actions over REST:
//
//  - /rest/system/swupdate: GET, for system administrators, shows the
//    progress of the software update (files to fetch, fetched, and whether
//    one was asked for, has finished and succeeded); PUT or POST of
//    {"url"}, for the super administrator alone (the row's tiers, refused
//    with 403 by the dispatcher), notes the request in the host's syslog
//    and starts the update
//    from that list and answers "true" at once.  The update itself refuses
//    any URL but an HTTPS one and checks every file's digest; a refused URL
//    shows as finished without success.
//  - /rest/system/script, for the super administrator only (never while
//    `pw_pass` is empty; refused with 403 "Permission denied"): POST runs
//    the body as a script and answers "true" (text/plain) when it compiled
//    and ran, "false" otherwise, both with 200; 501 "Not Implemented"
//    while no script engine is installed.
//
// Other methods are logged ("REST: Unsupported call for software update",
// "... for script") and answered 404.  Control half, under ctrl_run_mutex.
#pragma once

#include "core/str.h"

struct http_request;

void rest_system_swupdate(http_request& connection, const str& method, const str& body);
void rest_system_script(http_request& connection, const str& method, const str& body, const str& query);
