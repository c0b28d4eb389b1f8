// Service flags that switch: the periodic check of flags in clock mode, the
// actions on a change of state (busy lamps, a paging announcement, the
// do-not-disturb of classroom extensions) and who may switch a flag
// without its PIN.
//
// A flag in clock mode has no timer of its own: the keep-alive tick checks
// every such flag and applies the computed value on its transitions only
// ("last" holds the value of the previous check), so a "state" set by hand
// stays until the schedule next changes.  Nothing is kept between ticks.
//
// Hazards: control half only, under `ctrl_run_mutex` (keep-alive timer or
// main loop).  The paging announcement and the dialog-state recalculation
// go through the slots of the calls folder and are skipped while empty.
#pragma once

#include <cstdint>

#include "core/str.h"

// Checks every flag in clock mode at the present wall-clock time and
// returns the seconds to the next multiple of 15 seconds (1 to 15).
int32_t srvflag_tick();
// The same at a given wall-clock time in milliseconds.
int32_t srvflag_tick_at(uint64_t time_ms);
// Checks one flag in clock mode at the time (milliseconds): on a change of
// the computed value writes "last", and "state" when it differs, and runs
// the change actions.
void srvflag_check(uint64_t time_ms, int32_t account);
// The actions on a change of the flag's state to `state` ("true"/"false").
void srvflag_apply_change(int32_t account, const str& state);
// Sets the flag's state by hand, as sent (anything but "true" reads as
// off), and runs the change actions; false, with nothing written, when the
// state is the stored one or the flag is in clock mode.
bool srvflag_set_state(int32_t account, const str& state);
// Announces the flag's audio file of `column` ("audio1"/"audio2") through
// its paging group; nothing when either is missing.
void srvflag_page_audio(int32_t account, const str& column);
// Puts the classroom extensions that follow the flag into do-not-disturb
// (`on`) or out of it, with an entry "DND on"/"DND off" in each changed
// extension's change log.
void srvflag_set_class_dnd(int32_t account, bool on);
// Whether the extension (0: the caller is none) may switch the flag without
// its PIN: "allow_ext" is "**", or names the extension by a number pattern
// and the extension is no hotel or resident phone.
bool srvflag_may_switch(int32_t flag, int32_t extension);
