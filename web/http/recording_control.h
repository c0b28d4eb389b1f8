// The recording control of a web request ("rec" with an account's
// credentials): "on" and "off" switch the account's own ad-hoc recording of
// its connected call; "abort" throws away every recording made of the call
// so far; "mute" and "unmute" pause and resume the recording of every leg
// of the call.  Other words, in any other case too, do nothing; so does an
// account without a connected call.
//
// A leg marks a muted recording with the word "mute" in its "rm" column
// (a set of blank-separated words).
//
// Control half, under ctrl_run_mutex.
#pragma once

#include <cstdint>

#include "core/str.h"

void recording_control_request(int32_t account, const str& action);
