// CSTA PlayMessage and its StopEvent: an application plays an audio file
// into a call of an IVR node (to the caller) or of an extension (to the
// other parties, and into the call the extension barged into), and its
// monitors of the node learn when the playing stopped.
//
// The message id is kept in the monitors of the device ("m") until the
// first end of file or DTMF digit on a call of the node sends the
// StopEvent (cause "End of Message Detected"; one per message, the last id
// wins).  With termination "DtmfDigitDetected" (any case) the call's
// "dtmf" asks call routing to stop the playing at the next digit.
//
// Safe forms: the call is looked for in the session's domain only, for
// IVR nodes and extensions alike, and a call id that names no leg gets
// "invalidCallID" with nothing played or recorded; the device must be one
// the session may act on.  The file text goes to the media layer as it is,
// which refuses names that leave the working directory.
//
// Control half, under ctrl_run_mutex.
#pragma once

#include <cstdint>

#include "web/streams/csta_link.h"

void csta_play_message(csta_request& request);
// End of file or a DTMF digit on the call object: the StopEvents of its
// node's monitors that wait for one.
void csta_stop_event(int32_t call);
