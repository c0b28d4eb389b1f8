// Which account and which call application a call object serves.
//
// Moving a call object to another account is what makes the old and the
// new account's busy lamps change, so the move queues both for a dialog
// state recalculation (through the call-state slot that presence fills).
//
// Hazards: control half only, under `ctrl_run_mutex`.
#pragma once

#include <cstdint>

#include "core/str.h"

// Stores the served account ("iu"), the alias row ("il") and the
// application ("type") of the call object; 0 stores the empty text.  An
// empty "lang" gets the account's prompt language; a "mailbox" call loses
// its "ia".  When the account changed, the old account (when not 0) and then
// the new one (when not 0) are scheduled; an unchanged account schedules
// nothing, whatever the type.
void set_call_user(int32_t call, int32_t account, const str& type, int32_t alias);
