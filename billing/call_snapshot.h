// The call as a leg's records show it: when a leg is hung up, the sixteen
// call-object columns that its CDR reads are kept in the leg's "cdrinfo"
// column as one JSON object, so that a leg that ends after the call moved
// on (a transfer, a new state) still records the call as it was.
//
// Hazards: control half only, under `ctrl_run_mutex`.
#pragma once

#include <cstdint>

#include "core/json.h"
#include "core/str.h"

// {"cdrid":"...","id":"...",...} of the call object's columns, in a fixed
// order, every value a string; an absent row gives empty strings.
str call_cdr_snapshot(int32_t call);
// The snapshot's string member of that name, else the live column of the
// call object (empty when the row is gone).
str cdr_value(const json_value& snapshot, int32_t call, const str& column);
