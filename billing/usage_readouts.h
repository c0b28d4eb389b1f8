// Usage readouts: once a day every domain's accounts are counted (extensions
// by usage class, agent groups, conference rooms) and the day's counts are
// added to the domain's "billdata" row of the month, whose `read` counts the
// days added.  The first readout of a month finishes the previous month
// through its final invoice before the new row is opened.
//
// Hazards: control half only, under `ctrl_run_mutex`.  One readout per
// domain, month and day is counted; a missed day is simply not counted.
// Cells that hold no number read as 0.
#pragma once

#include <cstdint>

#include "core/str.h"

// One domain's counts of one day.
struct usage_counts {
    int32_t extensions = 0;
    int32_t mailbox = 0, teams = 0, hotel = 0, noreg = 0, app = 0, class_ = 0, resident = 0;
    int32_t agent_groups = 0;
    int32_t conference_rooms = 0;
};

// The part of a month that a domain is billed for: prorated when its
// `billing_start` lies in that month, counting from the start day.
struct billed_month_share {
    bool prorate = false;
    int32_t total = 0;  // days of the month
    int32_t count = 0;  // days billed
};
billed_month_share billing_month_share(int32_t domain, int32_t year, int32_t month);
int32_t days_of_month(int32_t year, int32_t month);

// Counts every domain at the current GMT date; nothing on a standby that
// has not taken over.
void take_usage_readouts();
// Adds one day's counts to the domain's row of that month.
void record_usage_readout(int32_t domain, int32_t year, int32_t month, int32_t day, const usage_counts& counts);
// The month's readout totals as JSON, or the text false without a row.
str usage_readouts_json(int32_t domain, int32_t year, int32_t month);
// The domain's row of that month, 0 when there is none.
int32_t billdata_row(int32_t domain, int32_t year, int32_t month);
