// The registration status notices of an extension: every change of its
// bindings is logged, mailed to the administrators or reported to the
// user, as its setting "log_register" asks: a number is the log level of
// the line (REGISTER category); "email_admin" sends the system notice of
// kind `email_regstatus`, "email_user" the extension-status report to the
// user, "email_both" both.
//
// Hazards: control half only, under `ctrl_run_mutex`.
#pragma once

#include <cstdint>

#include "core/str.h"

// Nothing for an account that is no extension.
void send_registration_status_email(int32_t account, const str& text);
