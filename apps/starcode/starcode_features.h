// The star codes that change the user's own call handling: forwarding,
// group redirection, do-not-disturb, caller-ID and anonymous-call
// blocking, voicemail by e-mail and the message-waiting indicator.  Each
// writes the user's settings with a change-log entry that names the
// dialled text, and returns the step that confirms or refuses it.
//
// Hazards: control half only, under `ctrl_run_mutex`.
#pragma once

#include <cstdint>

#include "core/str.h"

class starcode_cobj;

// A change-log entry for the account with the address of the call's phone.
void starcode_change_log(const starcode_cobj& c, int32_t account, const str& text);
// Logs `log_text` (formatted with `code`), stores the user's setting and,
// with `notify`, sends the extension status.
void starcode_change_setting(const starcode_cobj& c, const char* log_text, const str& code, const char* name,
                             const str& value, bool notify);

// The forwarding kinds of the codes with a destination.
enum class forward_kind : uint8_t { all, busy, no_answer };
// A forwarding code with the destination `argument` (empty: the step that
// asks for it).
str starcode_forward(starcode_cobj& c, forward_kind kind, const str& code, const str& argument);
// The group redirection code; `argument` names the group.
str starcode_group_redirection(starcode_cobj& c, const str& argument);
// The do-not-disturb codes; empty when `code` is none of them.
str starcode_do_not_disturb(starcode_cobj& c, const str& code);
// Voicemail by e-mail on (needs the user's e-mail address) or off.
str starcode_voicemail_email(starcode_cobj& c, const str& code, bool on);
// Clears the message-waiting override and refreshes the phones' lamps.
str starcode_clear_vm_indicator(starcode_cobj& c, const str& code);
