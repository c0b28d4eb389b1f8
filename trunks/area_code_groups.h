// The named groups of area codes that simple dial-plan patterns may use in
// place of digits ("1[nyc]xxxxxxx"), read from the description file
// "areacodes.xml":
//
//   <codes>
//     <area name="nyc" description="New York City">212 646 718</area>
//   </codes>
//
// Names are kept in lower case, codes as written (compared exactly).
// Loading only adds: areas and codes of an earlier load stay, the same name
// in two elements or two loads unites their codes, and the later
// description wins.  A text whose first element is not "codes" changes
// nothing.  The file is the administrator's, but it is read as outside
// input: one linear pass, no recursion, every piece bounded by the text.
//
// Hazards: control half only, under `ctrl_run_mutex`; the maps have no lock
// of their own.
#pragma once

#include <cstdint>
#include <map>
#include <set>

#include "core/str.h"

void load_area_codes(const str& text);
// Forgets every area, as a new process has none; for tests, which run many
// cases in one process.
void reset_area_codes_for_test();

// Whether an area of that (lower-case) name is loaded.
bool area_exists(const str& name);
// The codes of the area; empty for an unknown name.
const std::set<str>& area_code_set(const str& name);
// The number of areas loaded.
int32_t area_count();
// Area name to description, in name order.
const std::map<str, str>& area_code_descriptions();
