// The star codes of agents and hotel rooms: logging into and out of agent
// groups (all at once, or the group named behind the code), the offer of a
// group's outbound list, the room's report that it was cleaned, and the
// clean-up of a room for its next guest.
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
// The outbound-list code: "ob" with the account named by `argument` kept
// in "i1"; empty when it names no account.
str starcode_outbound_list(starcode_cobj& c, const str& argument);
// The room clean-up code: the room named by `argument` when the user may
// clean it up and is no room itself ("not_allowed" otherwise); the user's
// own extension when `argument` names no extension.  The room waits in
// "i1" for the confirmation.
str starcode_room_cleanup(starcode_cobj& c, const str& argument);
