// Ending one call from the web: the call list's "delete_call" and the
// WebSocket "clear-call".
//
// Agent-group and hunt-group calls end through their application, which
// handles the end of the primary leg as the caller hanging up (the queue
// entry goes, the members stop ringing); a call in a mailbox stops the
// mailbox first; then every other call is released: 600 "Administrative"
// at once when an administrator asked, else 486 "Busy Here".
//
// Control half, under ctrl_run_mutex.
#pragma once

#include <cstdint>

// Nothing for a call object id without a row.
void clear_call(int32_t call, bool by_administrator = false);
