// Copies of a voicemail message for other mailboxes of the owner's domain,
// made when the owner forwards a message from the keypad: one extension, or
// every extension of an agent group or hunt group.
//
// A copy is a row of its own with its own audio file (and MP3 copy), so
// that each mailbox can delete its copy alone; it carries no call id and is
// therefore no copy of the source for the operations that hear or delete
// all copies of a call's message at once.
//
// Hazards: control half only, under `ctrl_run_mutex`.  The audio is read
// and written here, synchronously.
#pragma once

#include <cstdint>

#include "core/str.h"

// Copies the message to the extensions that the target stands for (for an
// extension: the entered text itself, looked up again in the owner's
// domain), each at most once; every copy is e-mailed and signalled.  False
// when the target names no members at all.
bool copy_message_to_account(int32_t target, int32_t owner, int32_t message, const str& entered);
