// Command 36: a caller's IVR state moves to another call port.
//
// Server timer thread, under srv_run_mutex (the dispatcher checks it).
#pragma once

#include "core/str.h"

// Items 57 (source port) and 144 (target port), plain decimal numbers: when
// both name a port 0 to 1023, the target takes over the source's playback,
// DTMF and IVR state, conference and pending timer.  The ports are taken by
// index whether in use or not; anything else does nothing.
void soap_move_ivr(const str& payload);
