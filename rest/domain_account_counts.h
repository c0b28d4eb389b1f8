// How many accounts a domain has, over REST: /rest/domain/{domain}/status
// and /rest/domain/{domain}/status/{selector}, for the domain's
// administrators.  Only enabled accounts count.
//
// GET by selector: "total" (every kind), "registrations" (the registered
// contacts of the domain's extensions), a kind ("hunts"), or a kind, '-'
// and an extension use ("extensions-hotel"; "extensions-full" those
// without a use).  The answer {"<selector>":N,"limit":L,"department":{..}}
// counts per department; L is the domain's limit for the kind as a number,
// false when there is none or it is no whole number.  System
// administrators also get "usage" (per department, the counts by use or
// kind) and "report" (per department, the counts by the accounts' labels:
// "ename", else the English name of the use or kind; unnamed accounts are
// left out).  POST and PUT change nothing and answer "{}".
//
// Main thread, under ctrl_run_mutex.
#pragma once

#include <cstdint>

#include "core/str.h"

struct http_request;

void rest_domain_status(http_request& connection, int32_t domain, const str& method, const str& body,
                        const str& selector);
