// Recording a call at will: a phone's request (an INFO or other in-dialog
// request with a "Record" header, message 20), the user's key sequences and
// the browser clients all come here with the user's call port and "on" or
// "off".  "on" starts an ad-hoc recording of the port into a new message
// of the extension (or unmutes the call's automatic recording that this leg
// muted); "off" stops it, or, while an automatic recording of the call
// runs, mutes that on every leg instead of ending it.  An "on" without the
// extension's "ahrec" permission, or for which no message can be made, is
// logged (GENERAL, level 2) and changes nothing.
//
// The leg remembers its state in the words of its "rm" column: "adhoc"
// while its ad-hoc recording runs, "mute" after it muted the call.
//
// Hazards: control half only, under `ctrl_run_mutex`.
#pragma once

#include "core/str.h"

// `port` is the leg's call-port index; `mode` "on" or "off" (any other word
// changes nothing but still refreshes the watchers).
void handle_record_request(const str& port, const str& mode);
// Message 20: 19 call port, 135 the "Record" header's value.
void ctrl_on_recording(const str& payload);
