// /rest/hunt/{group}/dial/{number}: the hunt group's dial test.  The
// group rings its members for a call from the number (an extension of the
// domain shows as itself, any other number as its SIP URI in the domain);
// the answer is true whatever the call does.  For the domain's
// administrators; GET only, other methods are logged ("REST: Unsupported
// call") and answered 404.
//
// Control half, under ctrl_run_mutex.
#pragma once

#include <cstdint>

#include "core/str.h"

struct http_request;

void rest_hunt_dial(http_request& connection, int32_t group, const str& method, const str& number);
