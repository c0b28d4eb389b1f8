// Which request names the web server serves most.
//
// The request dispatcher counts one name per request at its counted points;
// after every 10 000 counted requests, or as soon as 1 000 different names
// were counted (a scanner's flood of distinct names cannot grow the map any
// further), the ten most requested names go to the log (WEBSERVER level 3)
// and the counts start again.  Main thread, under ctrl_run_mutex.
#pragma once

#include <map>

#include "core/str.h"

constexpr int uri_report_requests = 10000;
constexpr int uri_report_names = 1000;

void count_http_uri(const str& name);
// Forgets the counts, as a new process has none; for tests, which run many
// cases in one process.
void reset_uri_statistics_for_test();
