// Notices that carry credentials: the welcome e-mail of a new user
// ("email_welcome.htm": extension, numbers, mailbox, links and, by the
// setting `email_password`, a temporary or the web password) and the
// second-factor code of a login ("email_twofactor.htm", by SMS to the cell
// phones or by e-mail).
//
// Passwords and codes reach no log line.  The QR code with which the app
// logs in and the help links wait for the script engine and the web
// interface: the welcome e-mail goes out without them.
//
// Hazards: control half only, under `ctrl_run_mutex`.
#pragma once

#include <cstdint>

#include "core/str.h"

void send_welcome_email(int32_t account);
// `channel` "sms" or "email"; true when the code went out on it.
bool deliver_two_step_code(int32_t account, const str& code, const str& channel);
