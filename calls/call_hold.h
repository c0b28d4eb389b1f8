// Hold and resume of a call, and the codec a call port reports.
//
// A phone holds its call by re-negotiating the media direction of its
// dialog; the server half reports the new direction of the port (message
// 19), and the CSTA and browser requests pass the same words.  The holding
// leg reads "holding", the party it holds "onhold" (both "connected" again
// on resume); the call's "hs" marks a running hold and "dh" sums the held
// milliseconds.  When the call's application asks for the standard
// treatment, the held party hears the application's music (its "moh"
// names the "mohs" row) and neither port sends media to the other; the
// resume connects the two ports again.  Holds from trunk legs change
// nothing, except that a Teams trunk leg coming off hold finishes the
// transfer that waited for it ("teamshold").
//
// Hazards: control half only, under `ctrl_run_mutex`.  The application's
// hold handler may change the call; the work after it reads the rows again.
#pragma once

#include "core/str.h"

// `port` is the leg's call-port index; `direction` an SDP direction word
// ("recvonly", "sendonly" and "inactive" hold, anything else resumes).
void handle_hold_request(const str& port, const str& direction);
// Records the codec that the leg's port uses.
void set_leg_codec(const str& port, const str& codec);

// Message 19: 19 call port, 135 direction.  Message 50: 19 call port, 27 codec.
void ctrl_on_hold(const str& payload);
void ctrl_on_codec(const str& payload);
