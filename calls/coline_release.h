// The call appearances (rows of "colines") that a removed call leg held.
//
// Stand-in for the call routing's release of call appearances.
// The columns are freed; the dialog-state recalculation of the coline's
// account is not queued yet.
//
// Control half only.
#pragma once

#include <cstdint>

// Every "colines" row whose "leg" is that leg gets empty "user", "ts" and
// "leg" (one row write each).
void release_colines_of_leg(int32_t leg);
