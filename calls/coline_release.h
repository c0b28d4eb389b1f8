// The call appearances (rows of "colines") that a removed call leg held.
//
// Stand-in: the columns are freed; the dialog-state recalculation of the
// coline's account is not queued yet.  The call routing replaces it.
//
// Control half only.
#pragma once

#include <cstdint>

// Every "colines" row whose "leg" is that leg gets empty "user", "ts" and
// "leg" (one row write each).
void release_colines_of_leg(int32_t leg);

// Gives the database start-up this service.  Called once at start-up.
void install_call_start_services();
