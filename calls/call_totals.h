// The process-wide call totals of the statistics file (read, and added to
// at start).
// The end of every call object (`destroy_call`) counts into them.
#pragma once

#include <cstdint>

struct call_totals {
    int32_t attempted = 0;  // calls that ended never connected
    int32_t completed = 0;  // calls that ended after being connected
    int32_t duration = 0;   // seconds of the completed calls
};

call_totals read_call_totals();
// Adds to the totals (the statistics file of the previous run).
void add_call_totals(const call_totals& more);
