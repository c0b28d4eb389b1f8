// The call port of a leg that the system placed: the server half reports
// the port it allocated for the new dialog's Call-ID (message 83), and the
// leg row keeps its index as text in "id", the key by which every later
// event of that port finds the leg.
//
// Hazards: control half only, under `ctrl_run_mutex`.
#pragma once

#include "core/str.h"

// Stores the port index in the "id" of the leg whose "cid" is the Call-ID;
// nothing when no leg has it (the leg ended before its port was reported).
void set_leg_port(const str& call_id, const str& port);

// How commands name the leg's call port: its index, else (while the port
// is not reported yet) its Call-ID.
str leg_port_reference(int32_t leg);

// The receiver of message 83.
void ctrl_on_leg_port(const str& payload);
