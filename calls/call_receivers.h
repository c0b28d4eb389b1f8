// The control half's handlers of the server half's incoming-call messages:
// 31, an INVITE held until call routing has decided whether the caller may
// call (`authorise_caller` answers with command 64), and 32, a new call that
// a call port took up (`screen_incoming_call`).  Each decodes its message
// into an `incoming_call_record` that lives while it runs.
//
// Control timer thread, under ctrl_run_mutex (the dispatcher holds it).
#pragma once

#include "core/str.h"

void ctrl_on_authorise_call(const str& payload);
void ctrl_on_incoming_call(const str& payload);
