// The statistics resources behind the browser's charts: the system
// (/rest/system/stats), a domain (/rest/domain/{domain}/stats), an account
// (/rest/user/{address}/stats) and a trunk of a domain
// (/rest/domain/{domain}/trunk-stats).
//
// Each answers a GET whose query parameter "type" names what to show: a
// 24-hour counter as a JSON array of 240 six-minute slots (oldest first),
// the call-quality chart ("mos", a 240 x 41 PNG image), and for the system
// the memory report ("memory"), the string allocator's report ("buckets"),
// the push registrations of the apps ("fcmtoken") and the per-location
// memory totals ("script-memory", which switches that accounting on for the
// rest of the process's life).  Any other method or type, and a trunk of
// another domain, is logged ("REST: Unsupported call for stats") and
// answered 404.  Reading the counter or chart of a domain, account or
// trunk that has none yet creates an empty one.
//
// Main thread, under ctrl_run_mutex; the counters and histories are the
// control half's.
#pragma once

#include <cstdint>

#include "core/str.h"

struct http_request;

void rest_system_stats(http_request& connection, const str& method, const str& query);
void rest_domain_stats(http_request& connection, int32_t domain, const str& method, const str& query);
void rest_user_stats(http_request& connection, int32_t account, const str& method, const str& query);
void rest_domain_trunk_stats(http_request& connection, int32_t domain, const str& method, const str& query);
