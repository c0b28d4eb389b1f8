// The recordings of a call leg: every recording that runs or ran on the leg
// (automatic, ad-hoc, conference) is one entry of the list that the leg's
// "reci" column keeps as a JSON array.  Writers read the column, change the
// list and write it back; the leg's call-detail record finally turns each
// entry into a row of the recordings table.
//
// The text is stored data that a user's REST or web request can never set
// directly, but it is read leniently all the same: text that is no JSON
// array gives no entry, wrong member types give the defaults.
//
// Hazards: none; pure text work.
#pragma once

#include <cstdint>
#include <vector>

#include "core/str.h"

struct recording_entry {
    str id;  // the kind: "tape" automatic, "record" ad hoc, "conference"
    str filename;
    str codec;
    bool automatic = false;
    int32_t extension = 0;
    int32_t group = 0;
    str start;     // the leg's own: 16 hex digits of the scheduler clock (ns)
    str duration;  // whole seconds once known; empty while it runs
};

// Appends the entries of the text to the list.
void parse_recording_list(const str& text, std::vector<recording_entry>& list);
// "[...]" with each entry as {"id","filename","codec","automatic",
// "extension","group","start","duration"} in that order; "[]" when empty.
str recording_list_json(const std::vector<recording_entry>& list);
// The whole seconds from an entry's start (16 hex digits of the scheduler
// clock) to `now_ns`; 0 for a start that does not decode or lies ahead.
int64_t recording_seconds(const recording_entry& entry, uint64_t now_ns);
// The list text with the duration of every entry that has none filled in
// up to `now_ns`, rounded to whole seconds; empty when the text holds no
// entry.
str close_recordings(const str& text, uint64_t now_ns);
