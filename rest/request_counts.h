// The REST request counters and the REST part of the memory report.
//
// Every dispatched REST request is counted by its path as received (the
// text before decoding).  On every 10 000th request, and as soon as 1 000
// distinct paths are counted, the ten most requested paths are logged
// ("Top %d REST out of %d requests", WEBSERVER level 3) and the counts
// start afresh, so the table never holds more than 1 000 paths.
//
// Main thread, under ctrl_run_mutex; plain globals without a lock of their
// own.
#pragma once

#include <cstdint>

#include "core/str.h"

constexpr int32_t rest_report_every = 10000;
constexpr int32_t rest_report_paths = 1000;

void rest_count_request(const str& path);
// Requests counted since the last report, and distinct paths among them.
int32_t rest_requests_counted();
int32_t rest_paths_counted();

// The entries of the REST handlers' process-wide tables.
struct rest_table_counts {
    int32_t async_sip_packets = 0;
    int32_t authorized_tokens = 0;
    int32_t notify_app_user_cache = 0;
    int32_t notify_app_cobj_cache = 0;
};
// The entries of those tables now.
rest_table_counts current_rest_table_counts();
// The members that are not 0, in that order: {"async_sip_packets":N,...};
// "{}" when all are 0.
str rest_counters_text(const rest_table_counts& counts);
// The memory report's "api" member, from the current tables.
str rest_counters_json();
