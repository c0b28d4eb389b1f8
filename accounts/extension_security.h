// Securing an extension: each of its three secrets (SIP password, web
// password, mailbox PIN) that fails the system's strength rules is replaced
// by a fresh random one from the kernel's random source (16 characters of
// digits and letters for a password, 10 digits for a PIN), after a
// change-log entry naming the replaced ones ("SIP", "HTTP", "PIN").  The
// new values go through `set_account_settings`, so the histories, the
// credentials of live registrations and the web password recovery follow;
// they are neither logged nor returned.
//
// Hazards: control half only, under `ctrl_run_mutex`; the caller makes sure
// the account is an extension.
#pragma once

#include <cstdint>

#include "accounts/extension_change_log.h"

void secure_extension(int32_t account, const extlog_author& author);
