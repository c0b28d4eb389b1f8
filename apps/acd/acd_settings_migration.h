// The start-up rewrite of agent groups stored in the older settings
// layout: escalation agents and time become a "ringing" condition pool,
// the three fall-back destinations ("primary_logged_out",
// "all_logged_out", "all_unregistered") become "flag"/"night" pairs
// ("#l", "#o", "#r"), and the separate list of logged-in agents is merged
// into "all_agents", logging out the listed agents it names.
//
// The old columns are read from the group's stored row file; every write
// stores the file anew without them, and an old agent list that changes
// nothing is written back too, so that the next start finds no list and
// logs nobody out.  A group without old columns is left alone and logs
// nothing.
//
// Hazards: start-up only, before the threads start.
#pragma once

#include <cstdint>

#include "core/str.h"

void migrate_acd_settings(int32_t domain, int32_t group);
// Fills the condition slot when its condition column is empty.
bool migrate_escalation_pool(int32_t row, const str& agents, const str& time, const char* pool, const char* condition,
                             const char* parameter);
// Appends the word to "flag" and the destination to "night".
void append_flag_night_pair(int32_t row, const str& word, const str& destination);
