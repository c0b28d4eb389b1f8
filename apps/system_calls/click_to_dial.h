// Click-to-dial: a call that first rings the phones of the account that
// owns the own number and then connects them with a destination.  Kind
// "c2d" greets the answering user and waits for key 1; kind "c2d2" (for
// the user's own pages and the WebSocket) rings as an intercom call and
// dials the destination at once.  A caller ID, when given, replaces the
// user part of the From that the destination sees.
//
// Hazards: control half only, under `ctrl_run_mutex`.
#pragma once

#include <cstdint>

#include "core/str.h"

// Both true when the first ring was placed; on false the call object has
// been hung up with 486 and the failure logged.
bool start_click_to_dial(const str& call_id, int32_t account, const str& own_number, const str& destination,
                         const str& caller_id);
bool start_click_to_dial_for_user(const str& call_id, int32_t account, const str& own_number,
                                  const str& destination, const str& caller_id);
