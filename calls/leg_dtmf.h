// Keys pressed on a call port (server message 15): each key is added to
// its leg's history, grouped with the keys that came before it within two
// seconds into a sequence, and then taken by the first that wants it: the
// "##" park of the other party, the domain's recording codes (which let the
// key go on), a key action of the music the leg hears (moh_key_actions.h),
// else the call application that owns the leg's call (call_applications.h).
//
// The leg's "dtmfhist" grows with every key for the leg's whole life
// ("key:seconds.millis" words separated by one blank) up to 16 KB, where
// it stops; "stamp" and "last" hold the time of the sequence's last key
// and the sequence itself.
//
// Hazards: control half only, under `ctrl_run_mutex`.  An application's
// handler may end the call; nothing here reads the call's rows after it.
#pragma once

#include <cstdint>

#include "core/str.h"

// One key on the call port with that index (the leg's "id"); `now_ms` is
// the wall clock in milliseconds.
void dispatch_dtmf(const str& port, const str& key, uint64_t now_ms);

// Message 15: 19 the call port, 46 the key.
void ctrl_on_dtmf(const str& payload);
