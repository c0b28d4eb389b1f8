// The extension status notice: when an extension's do-not-disturb,
// forwarding, other settings or registrations change, its state goes to the
// owner by e-mail and SMS ("email_extstatus.htm", notice mode
// "email_status") and as JSON to the system's `extension_status_url`.
//
// Every report first posts the account's user state to the domain's status
// URLs (presence code); "login" says whether the extension is a logged-in
// agent of an agent group, "messages" its new and heard voicemail.
//
// Hazards: control half only, under `ctrl_run_mutex`.
#pragma once

#include <cstdint>

#include "core/str.h"

// `email`: the caller wants the e-mail; `force`: even with the mode
// "false" (the registration-status report).
void send_extension_status(int32_t account, bool email, bool force);
// The JSON object POSTed to `extension_status_url` (CR LF lines).
str extension_status_json(int32_t account);
