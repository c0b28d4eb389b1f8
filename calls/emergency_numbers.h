// A domain's emergency numbers ("e911", blank-separated): recognised exactly
// as dialled, or after both sides are normalised; and the mark that makes a
// call an emergency call.
//
// Hazards: control half only, under `ctrl_run_mutex`.
#pragma once

#include <cstdint>

#include "core/str.h"

// True when the number equals an entry of the domain's "e911" exactly.
bool is_emergency_number(int32_t domain, const str& number);

// For a normalised number: the position (from 0) of the entry of "e911"
// that normalises to it; -1 when none.
int32_t emergency_number_index(int32_t domain, const str& number);

// True when the call is marked as an emergency call ("priority" "911").
bool is_emergency_call(int32_t call);
