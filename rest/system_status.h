// Two read-only views of the running system for system administrators:
//
//  - /rest/system/numbers: every alias of an account that looks like a
//    telephone number (it begins with "+" or is longer than five bytes),
//    in row order, with its domain's name (empty once the domain is gone),
//    display name and caller name.  Any other method: 404, nothing logged.
//  - /rest/system/status: one object of the program's version and build
//    date, working directory, hardware addresses, name servers and IPv4
//    addresses of the host, call-record counts, call totals, calls and legs
//    now, SIP packets, e-mails, free disk share of the working directory's
//    file system, the outbound HTTP client's counters, uptime, string
//    memory, web sessions and connections, domains and accounts.  A further
//    segment ("/status/now") or another method is logged ("REST:
//    Unsupported call") and answered 404.
//
// Control half, under ctrl_run_mutex; nothing is cached between requests.
#pragma once

#include "core/str.h"

struct http_request;

void rest_system_numbers(http_request& connection, const str& method, const str& body);
void rest_system_status(http_request& connection, const str& method, const str& body, const str& segment);
