// /rest/user/{address}/syslog: the syslog lines that the devices of the
// account sent (kept while its setting "syslog" is "true"), oldest first,
// each with its time in milliseconds since 1970, severity, facility and
// text; for system administrators only.  GET only; any other method is
// logged ("REST: Unsupported call") and answered 404.
//
// Control half, under ctrl_run_mutex.
#pragma once

#include <cstdint>

#include "core/str.h"

struct http_request;

void rest_user_syslog(http_request& connection, int32_t account, const str& method);
