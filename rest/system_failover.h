// /rest/system/failover: the standby's failover check.  GET answers the
// configuration and the monitor's state; POST or PUT replaces the
// configuration from a JSON object (interval and failures as decimal
// strings, primary, validate, actionurl), writes the failover file and arms
// or clears the check ("interval" "0" clears it), answering "true".  Only
// system administrators (403); other methods answer 404.
//
// Control half, under ctrl_run_mutex, inside one HTTP request.
#pragma once

#include "core/str.h"

struct http_request;

void rest_system_failover(http_request& connection, const str& method, const str& body);
