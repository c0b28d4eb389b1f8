// The call list of a trunk by e-mail: its trunk legs ("cdrt") that ended on
// the previous local day, one row per leg with start, direction, parties,
// duration and cost, in the template "email_cdr.htm".  Nothing in the
// system schedules it yet.
//
// Hazards: control half only, under `ctrl_run_mutex`.
#pragma once

#include <cstdint>
#include <vector>

#include "core/str.h"

// The "cdrt" rows that ended on the local day before the one of `now_ms`,
// ascending; trunk or domain 0 do not filter.  Walks from the newest row
// and stops at the first that ended before that day.
std::vector<int> select_trunk_cdrs_of_yesterday(const str& zone, uint64_t now_ms, int32_t trunk, int32_t domain);
void send_trunk_cdr_report_email(int32_t trunk, int32_t domain, const str& recipients, const str& format);
