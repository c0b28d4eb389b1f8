// The JSON document of one finished call: the call's own "cdr" row, then its
// recordings ("recs"), trunk legs ("cdrt"), extension legs ("cdre") and
// states ("cdri"), each list in ascending row id, found through the
// call-ID indexes.  Compact JSON, every value a string except the numbers
// "id" and "code" and the arrays; a missing row or column gives empty
// strings and empty arrays, never a failure.
//
// The document goes to the web CDR servers and answers the REST request
// for one CDR; the MongoDB document carries the same members typed.
//
// Hazards: control half only, under `ctrl_run_mutex`.
#pragma once

#include <cstdint>
#include <vector>

#include "core/str.h"

str call_cdr_json(int32_t domain, int32_t row);

// One key of a leg's DTMF history ("key:seconds.milliseconds" entries
// separated by single blanks).
struct dtmf_entry {
    str key;
    str time;
};
// Every entry in order; an empty piece (two blanks in a row) is an entry
// with empty key and time; an empty history has none.
std::vector<dtmf_entry> dtmf_entries(const str& history);
// {"date":..,"dtmf":..} objects joined with ","; "" for an empty history.
str dtmf_list_json(const str& history);
