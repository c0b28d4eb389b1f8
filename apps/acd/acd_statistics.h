// The statistics report of an agent group: its finished calls of one or
// more days counted by exit reason, summed and averaged, listed one row per
// call, and a table of the group's agents with their calls and the periods
// in which they were not available.  The report e-mail fills its template
// with the variables.
//
// The report day is the local day (in the domain's time zone) of the time
// half an hour before now, so a report sent just after midnight covers the
// day that ended.  Clock and date follow the domain's report styles.
//
// Hazards: control half only, under `ctrl_run_mutex`.
#pragma once

#include <cstdint>

#include "core/str.h"
#include "core/variable_text.h"

// Fills "date", "num_talk", the reason counters, "total_*" and "avg_*" of
// the durations, "total_calls", "total_completed", "calls" (text rows for
// the format "txt", else HTML rows) and "agents" (HTML rows) over `days`
// days ending with the report day.
void write_acd_statistics(int32_t group, variable_map& variables, int32_t days, const str& format);
// A minute of the day (0 to 1440) as "13:05", or on the twelve-hour clock
// " 1:05P" (the hour padded with a blank to two places; midnight "12:00A",
// noon and the end of the day "12:00P").
str format_minute_of_day(int32_t minute, bool twelve_hour);
