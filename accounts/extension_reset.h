// Handing an extension to a new user: the reset (hotel check-out, star code,
// SOAP), the clean-up (web action on a list of accounts) and the two
// mailbox clearings.  The extension keeps its number, its aliases and, with
// the keep flag, its credentials; it loses its recorded name, greetings,
// messages, address book and calls, and every column of its kind row.
//
//   what goes               reset   clean-up   mailbox reset   all voicemail
//   name and greetings      yes     yes        yes             no
//   messages                direct  direct     one by one      one by one
//   "cdre" rows             yes     no         no              no
//   address book, calls,    yes     yes        no              no
//     tokens, WebSockets
//   phone keys of its MACs  no      yes        no              no
//
// With keep, the reset stores "password", "web_pass", "mb_pin", "euse" and
// "max_regs" again, the clean-up "password", "web_pass", "ldap_pass",
// "mb_pin" and "euse" (through the setting store, so the SIP and web
// password histories start anew and registrations get the credentials).
//
// Hazards: control half only, under `ctrl_run_mutex`.  Hang-ups and file
// deletions are posted to the server half; the rows are final on return.
#pragma once

#include <cstdint>

#include "accounts/extension_change_log.h"

// Hangs up every call one of the extension's legs belongs to with 486 "Busy
// Here", deletes its push and app tokens and closes its WebSocket
// connections.
void disconnect_extension(int32_t account);
// Only for an extension whose kind row exists; logs "Reset extension" in
// its change log with the acting user.
void reset_extension(int32_t account, const extlog_author& author, bool keep);
// The same for the web clean-up; logs "Cleanup extension".
void cleanup_extension(int32_t account, const extlog_author& author, bool keep);
// Every message of the account, each through the voicemail store, then its
// message-waiting state.  The recorded name and greetings stay.
void delete_all_voicemail(int32_t account);
// The recorded name, the greeting files and every message, then the
// message-waiting state; "personal_greetings" and "name_use" keep their
// values.
void reset_mailbox(int32_t account);
