// The four call-quality histories of the control half: the whole system,
// and one per domain, per extension and per trunk, each created empty at
// its first use (a recorded leg or a chart request) and kept until the
// process ends, also after its domain, account or trunk is deleted.  Only
// the system history is saved, in the statistics file's "mos" member.
//
// Hazards: control half only, under `ctrl_run_mutex`; no lock of their own.
#pragma once

#include <cstdint>

#include "billing/mos_history.h"
#include "core/json.h"
#include "core/str.h"

// The histories that the leg CDR writer records each leg into.
mos_history& system_mos_history();
mos_history& domain_mos_history(int32_t domain);
mos_history& extension_mos_history(int32_t account);
mos_history& trunk_mos_history(int32_t trunk);
// Forgets every history, as a new process has none; for tests, which run
// many cases in one process.
void reset_mos_histories_for_test();

// Their charts as PNG file data.
str system_mos_chart();
str domain_mos_chart(int32_t domain);
str extension_mos_chart(int32_t account);
str trunk_mos_chart(int32_t trunk);

// The system history for the statistics file, and back at start.
str system_mos_json(uint64_t now_ms);
void restore_system_mos(uint64_t file_ms, uint64_t now_ms, const json_value& history);

// The memory report's "extcall" member: the area-code table's two sizes and
// the number of domain, extension and trunk histories.
str extcall_statistics_json();
