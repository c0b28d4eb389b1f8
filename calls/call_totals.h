// The process-wide call totals of the statistics file (read, and added to
// at start).
//
// Stand-in for the call totals that the call objects' end of life counts.
// Nothing counts calls into them yet.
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
