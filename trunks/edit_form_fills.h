// Filling the classic web interface's edit forms of trunks, music-on-hold
// entries and address-book entries: the record's columns become properties
// of the administrator's session (its property map), which the page puts
// into the form's fields.  Nothing is saved here; a row that does not exist
// fills every field with the empty text.
//
// The trunk form never receives the password nor the columns that the
// server half reports or other interfaces own.  Three of its names differ
// from what the form's save (`create_trunk`) reads back: "tname" is saved
// from "name", "ani_regular" and "ani_emergency" from "regular_ani_rules"
// and "emergency_ani_rules".
//
// Hazards: control half only, under `ctrl_run_mutex`.
#pragma once

#include <cstdint>
#include <map>

#include "core/str.h"

// "trunk" (the id as given), "tname", "reg_global" and the trunk's other
// form columns under their own names.
void fill_trunk_form(std::map<str, str>& properties, const str& trunk);
// "moh_id", "moh_name", "moh_type", "moh_file", "moh_domain"; all empty for
// id 0 (a new entry).
void fill_moh_form(std::map<str, str>& properties, int32_t entry);
// "adrbook" (the id as given), "first", "last", the numbers as displayed
// (else as stored), "speed", "type", "cmc" and "comment".
void fill_adrbook_form(std::map<str, str>& properties, const str& entry);
