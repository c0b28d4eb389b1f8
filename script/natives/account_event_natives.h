// The smaller events for scripts, each system.emit(event, data) in the main
// context: an account's dialog state ("dialog", only for a script that
// defined system.events.dialog), OAuth codes entered for a user, guest
// logins over REST (the script answers through guestLoginCallback) and
// changed softphone settings ("counterpath", "zoiper").
//
// Control half, under ctrl_run_mutex.
#pragma once

#include <cstdint>

#include "core/str.h"
#include "presence/dialog_state.h"

void js_emit_dialog_state(int32_t domain, int32_t account, const presence::dialog_list& list);
void js_emit_oauth_code(const str& event, int32_t account, int32_t domain, const str& code);
bool js_emit_guest_login(const str& event, int32_t connection_id, const str& body);
void js_emit_callback(const str& event, int32_t account, int32_t domain, const str& value);
