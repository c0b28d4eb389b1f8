// Actions on the accounts a list of the classic pages selected: the
// buttons of the account list and the actions menu ("acc_action"), and the
// same words of the REST domain action.
//
// The selection is the request parameter "accounts": account names of the
// domain separated by blanks.  Deletion, enabling and disabling find a
// name in the domain's aliases, so that disabled accounts are found too;
// every other action finds it as calls do (`find_account`), which skips
// disabled accounts.  Names that find nothing, and accounts of the wrong
// kind for an action meant for extensions, are skipped silently.  Changes
// made for a person are written to the extension change log, signed with
// the request's login and address.  Random values (passwords, phone
// passwords) are drawn anew for every account and phone.
//
// Plug-and-play: an extension is open while its setting `pnp_open` holds
// a time in the future, the monotonic clock's nanoseconds as 16 lower-case
// hex digits, least significant byte first (`u64_to_hex`), which the
// registrar and provisioning read back.
//
// Control half, under ctrl_run_mutex, inside one request.
#pragma once

#include <cstdint>
#include <map>

#include "accounts/extension_change_log.h"
#include "core/str.h"

struct http_request;

// The words of the actions menu, each the action of that name; false for
// a word that names none (nothing done).
bool account_action_by_name(http_request& connection, int32_t domain, const str& word);
// The account list's buttons.
void delete_selected_accounts(int32_t domain, const std::map<str, str>& params);
void enable_selected_accounts(int32_t domain, const std::map<str, str>& params);
void disable_selected_accounts(int32_t domain, const std::map<str, str>& params);
// Opens the extension for plug-and-play for the minutes (0 or less:
// closes it), with the extension change log entry; other accounts are
// left alone.
void open_plug_and_play(int32_t account, int32_t minutes, const extlog_author& author);
