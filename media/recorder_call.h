// The call to a SIP recording server that records a call port (RFC 7866:
// the server half acts as session recording client).  The recorded port's
// media goes to a new call port that calls the recorder; the control half
// has no leg for that port, which lives like any outgoing call port and ends
// with its dialog.
//
// The destination names the recorder: "sip:..." or "sips:..." is called as
// given, with the recording metadata in the INVITE; "trunk:name" calls
// "sip:name" without metadata.  The call goes only to that URI, never to an
// address learnt from received media.  Server timer thread, under
// srv_run_mutex.
#pragma once

#include <cstdint>

#include "core/str.h"

class call_port;

struct recorder_call_services {
    // A new Call-ID for the recorder call (the call objects' generator).
    str (*new_call_id)() = nullptr;
};
recorder_call_services& recorder_call_services_to_install();

// Places the call that records `recorded` at `destination` (its scheme is
// "sip", "sips" or "trunk"), taking no more audio after `max_seconds` when
// that is positive.  A destination holding blanks, control bytes, quotes or
// angle brackets is refused with a log line; with no port free the
// attempt is logged ("Cannot allocate Call-ID") and dropped.
void call_recording_server(call_port& recorded, const str& destination, int32_t max_seconds);
