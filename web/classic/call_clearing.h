// Ending one call from the web: the call list's "delete_call" and the
// WebSocket "clear-call", with the ownership and administrator tests of the
// web's call commands.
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
// Whether one of the call's legs is the account's extension in its domain
// (false for a zero call, account or domain).
bool user_has_leg_in_call(int32_t call, int32_t account, int32_t domain);
// Whether an administrator (`admin`) holds the call's domain.
bool call_in_admin_domain(bool admin, int32_t call, int32_t domain);
