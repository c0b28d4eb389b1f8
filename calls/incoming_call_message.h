// Decoding of the messages that report an incoming INVITE: 31 (a held
// INVITE whose caller is to be authorised) and 32 (a new call that a call
// port took up), both into an `incoming_call_record` that borrows the
// payload's text.
//
// Control timer thread, under ctrl_run_mutex.
#pragma once

#include "channel/incoming_call_record.h"
#include "core/str.h"

// Fills the record from a message's items; items of other tags are
// skipped, a repeated single item keeps its last value, missing items leave
// their fields empty, 0 or false.  Privacy and auto-answer are set only by
// exactly "true".
void decode_incoming_call(const str& payload, incoming_call_record& record);
