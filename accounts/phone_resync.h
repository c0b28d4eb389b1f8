// Asking the desk phones of an extension to restart or to fetch their
// configuration again (check-sync), and marking the phones bound to an
// account by MAC address that could not be told now.
//
// Each registered phone of the extension gets a NOTIFY whose event is the
// check-sync text the scripts choose for its User-Agent (an empty text
// sends nothing).  A phone row ("macs") whose "check-sync" is "false" gets
// the notice from the registrar at the phone's next registration.
//
// Hazards: control half only, under `ctrl_run_mutex`; the notices leave
// through the server half after the call returns.
#pragma once

#include <cstdint>

// The check-sync notice (the restart form with `reboot`) to one
// registration of the domain.
void send_registration_check_sync(int32_t domain, int32_t registration, bool reboot);
// The registered phones of an extension restart; nothing for other kinds.
void reboot_account_phones(int32_t account);
// The registered phones of an extension fetch their configuration; every
// phone bound to the account (any kind) that none of them is gets
// "check-sync" "false".
void resync_account_phones(int32_t account);
