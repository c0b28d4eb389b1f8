// Stand-in: the process-wide call totals as the statistics file needs them
// (read, and added to at start); nothing counts calls into them yet.  The
// call objects' end of life replaces it.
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
