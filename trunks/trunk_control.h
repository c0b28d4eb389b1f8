// The control half's side of a trunk's re-registration.
//
// Control half, holding ctrl_run_mutex.
#pragma once

#include "core/str.h"

// Closes the control half's outbound SIP connections of the trunk, then asks
// the server half to register the trunk anew (command 48).  The connections
// belong to the control half, so they are closed here, never from the
// server half's thread.
void reregister_trunk(const str& id);
// Message 200: the server half's note that a trunk's registration timed out
// on its outbound connection; closes the trunk's connections.
void ctrl_on_trunk_flow_lost(const str& payload);
