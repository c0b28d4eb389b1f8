// The star codes of agents and hotel rooms: logging into and out of agent
// groups (all at once, or the group named behind the code), and the room's
// report that it was cleaned.
//
// Hazards: control half only, under `ctrl_run_mutex`.
#pragma once

#include "core/str.h"

class starcode_cobj;

// The agent codes alone; empty when the text is none of them.
str starcode_agent_all_groups(starcode_cobj& c, const str& text);
// The agent codes followed by an agent group's name; empty when the text
// is none of them or names no agent group.
str starcode_agent_one_group(starcode_cobj& c, const str& text);
// The room-cleaned code with the room status `argument` (empty: 1).
str starcode_room_cleaned(starcode_cobj& c, const str& argument);
