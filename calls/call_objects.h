// A call is one "cobjs" row and each SIP dialog that takes part in it one
// "legs" row; the rows refer to each other only by row id.  This file makes
// legs and Call-IDs and reads a call's primary leg.
//
// Scale: a leg is made for every incoming INVITE and every outgoing
// dialog; its row and the peak counters cost a handful of index lookups.
//
// Hazards: control half only, under `ctrl_run_mutex`.  A leg row is written
// column by column without file writes and stored once, with its last
// column, so a persisted "legs" table never holds half a leg.
#pragma once

#include <cstdint>

#include "core/str.h"

// The columns of a leg known when it is made.  `port` is the call port's
// index as decimal text for an incoming leg, empty for a leg the system
// starts (the server half reports its port later).
struct new_leg {
    bool inbound = false;
    str port;
    str call_id;
    str from;
    str to;
    str user_agent;
    int32_t call = 0;
    bool secure = false;
};

// Makes the "legs" row of the call's domain, records the call and leg peaks
// of the system and of that domain, and gives the new leg id.  "sec" is
// written only for a secure leg (never "false").
int32_t create_leg(const new_leg& leg);

// Records the call and leg peaks of the system and of the domain (0: the
// system's only) from the rows there are now.
void record_call_peaks(int32_t domain);

// A fresh Call-ID of the system's own: eight lower-case hexadecimal digits
// followed by "@pbx".
str new_call_id();

// The call's "leg" column as a number; 0 when empty.
int32_t call_primary_leg(int32_t call);
