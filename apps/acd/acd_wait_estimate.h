// The waiting-time estimate of an agent group: the waiting times of the
// group's last four answered calls, kept in its "lastwait" column as
// "seconds:answer-time" items (oldest first, answer time "%d.%03d"), and
// their mean.  Samples answered two hours or more before the reference time
// are ignored; the samples survive restarts with the row.
//
// Hazards: control half only, under `ctrl_run_mutex`.
#pragma once

#include <cstdint>

// A caller waited `seconds` before an agent took the call at `time_ms`
// (wall clock); the oldest of more than three samples goes.
void acd_add_wait_sample(int32_t group, int64_t seconds, uint64_t time_ms);
// The mean of the usable samples in whole seconds, 0 without any.
int32_t acd_estimate_wait(int32_t group, uint64_t reference_ms);
