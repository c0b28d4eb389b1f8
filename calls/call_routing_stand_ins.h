// Stand-in for the call routing of incoming calls, until it is built: the
// two entry points that the incoming-call messages reach.
#pragma once

#include "calls/incoming_call_request.h"

// Decides whether the caller of a held INVITE may call and answers the
// server half with `post_release_held_invites`.  Stand-in: refuses every
// caller (the server half answers 403 and frees the port).
void check_call_authorisation(const incoming_call_request& request);
// Classifies the caller of a new call and routes it.  Stand-in: logs the
// call and leaves it to the port's own time-outs.
void process_incoming_call(const incoming_call_request& request);
