// The recording player of star-code calls: a user listens by phone to the
// call recordings nobody has listened to yet, the own ones or those of an
// account the user may play, newest first, marks them, steps through them
// and asks for a follow-up e-mail about one of them.  The current
// recording's id is in "i2" (0: none, the end-of-messages prompt), the
// playback speed in "i3", and "i5" is "true" while each recording is
// introduced with its date, caller and callee.
//
// Hazards: control half only, under `ctrl_run_mutex`.
#pragma once

#include "core/str.h"

class starcode_cobj;

// The code that opens the player: `argument` names another account (empty:
// the user's own recordings).
str starcode_play_recordings_code(starcode_cobj& c, bool exact, const str& argument);
// The prompt of "rec_play1", "rec_play2" or "rec_play3"; empty for other
// steps.
str recording_player_prompt(starcode_cobj& c);
// The keys of the player steps; false for other steps.
bool recording_player_key(starcode_cobj& c, const str& key);
// The end of a player step's prompt: the next older recording; false for
// other steps.
bool recording_player_eof(starcode_cobj& c);
