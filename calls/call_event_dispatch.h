// Call-event dispatch: the server half's hang-up and end-of-audio reports
// and the call-object time-outs, each handed to the call application that
// owns the leg's call (call_applications.h).
//
// Each dispatcher finds the leg by its call port index (the leg's "id"),
// reads the leg's call and the call's "type", calls at most one handler of
// that application and then does the work that follows every such event
// from ids read before the handler, since a handler may delete the call and
// its legs.  A type without the handler gets the generic treatment.
//
// Hazards: control timer thread (or the main loop for calls made by the
// control half itself), under `ctrl_run_mutex`.  Handlers run to completion,
// so one call's events are handled in the order of their messages.
#pragma once

#include <cstdint>

#include "core/str.h"

// A dialog of a call port ended: the port index (or the leg's Call-ID), the
// kind ("bye", "cancel", "reject", "timeout", "nomedia", ...) and the port's
// voice-quality report.
struct call_hangup_event {
    str port;
    str kind;
    str quality;
};
void dispatch_hangup(const call_hangup_event& event);
// The audio played on a call port ended.
void dispatch_eof(const str& port);
// A call-object callback fired (call_callbacks.h only).
void dispatch_timeout(int32_t call, int32_t leg, const str& name, const str& argument);

// True when the leg has no DTMF stamp or at least `interval_ms` passed
// since it (`now_ms`: the wall clock in milliseconds).
bool leg_stamp_elapsed(int32_t leg, int32_t interval_ms, uint64_t now_ms);

// The receivers of messages 18 (hang-up) and 17 (end of audio).
void ctrl_on_hangup(const str& payload);
void ctrl_on_audio_eof(const str& payload);
// Message 16: a call port was released while its leg still lived; the
// leg's call ends (486).
void ctrl_on_terminate_call(const str& payload);
