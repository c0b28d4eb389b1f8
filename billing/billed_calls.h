// Billed-call records: every leg that a rate charged leaves one "billcdr"
// row (domain, month key, rate label, intervals, price, cost and a listing
// line) that the monthly invoice sums.  Each new record also trims the
// rows from three or more months before its own month, at most 100 a time
// from the oldest, so a large backlog goes over several records.
//
// Hazards: control half only, under `ctrl_run_mutex`.
#pragma once

#include <cstdint>

#include "core/str.h"

// Nothing without a rate label.  `start` is "seconds.milliseconds" (an
// unreadable one is 0, in 1970); `from` and `to` are name-addr texts;
// `price` is empty when the rate has a connect charge.
void record_billed_call(int32_t domain, const str& start, const str& from, const str& to, const str& cost,
                        const str& price, const str& rate, int32_t units);
