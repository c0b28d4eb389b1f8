// A trunk's measurements of its own REGISTER transactions: how long the
// registrar takes to answer, how often it accepts and refuses and why.  A
// grant of five minutes or more makes a full report of the last answer
// ("x-RegData" and "x-RegMetrics"); otherwise a report over the answers of
// the last five minutes ("x-RegIntMetrics") is due once that time has
// passed.  The report goes to the control half with the trunk's status,
// which e-mails it when the trunk's send_email asks for "metrics".
//
// Server half, under srv_run_mutex; times on the scheduler clock.
#pragma once

#include <cstdint>

#include "core/str.h"

struct registration_metrics {
    int32_t report_interval_s = 300;
    uint64_t send_time_ns = 0;  // 0: no answer outstanding
    uint64_t last_report_ns = 0;  // 0: none yet
    str registrar;               // RPN: lower-case host of the REGISTER's Request-URI
    int32_t last_delay_ms = 0;   // RRD
    uint32_t last_status = 0;    // RRS
    int32_t delay_sum_ms = 0;
    int32_t delay_count = 0;
    int32_t successes = 0;             // RSC
    int32_t failures = 0;              // RFC: 300 and above
    int32_t timeout_failures = 0;      // RFT: 408
    int32_t authentication_failures = 0;  // RFU: 401 and 407
    int32_t rdu = 0;  // RDU: nothing feeds it
};

// A REGISTER left for the registrar of that host.
void record_registration_sent(registration_metrics& m, const str& registrar_host);
// Counts a final answer (`granted_s`: the refresh interval the answer gave,
// 0 for a refusal); the report when one is due, else the empty text.
str registration_metrics_report(registration_metrics& m, int32_t status, int32_t granted_s);
// The report in its full or its interval form; empty without registrar.
str reg_data_header(const registration_metrics& m, bool full);
