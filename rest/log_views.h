// The in-memory logs over REST: the global log for system administrators
// (/rest/system/log) and a domain's log for its administrators
// (/rest/domain/{domain}/log).  GET lists the entries oldest first, each
// with its level, category name ("group"), time as a bare number of
// seconds with three decimals ("ts"), message and attached text ("att");
// the global list also names each entry's domain.  DELETE empties that one
// log and answers "{}"; the other logs stay.  Any other method is logged
// ("REST: Unsupported call", "... for domain admins" at the domain) and
// answered 404.
//
// The logs are written by every thread, so the listing is built under
// `log_lock` and sent after it is released.  Control half, under
// ctrl_run_mutex.
#pragma once

#include <cstdint>

#include "core/str.h"

struct http_request;

void rest_system_log(http_request& connection, const str& method, const str& body);
void rest_domain_log(http_request& connection, int32_t domain, const str& method, const str& body);
