// The maps that find an account from an outside identifier: an e-mail
// address (logins and password resets by address) and an SMS number (the
// account an incoming SMS is addressed to).
//
// Both live only in memory: the e-mail map is filled at start from every
// extension's "email_address" and changed by the addresses of one account
// at a time; the SMS map is rebuilt whole from the users column "sani" at
// start and whenever a "sani" is written.
//
// Hazards: control half only, under `ctrl_run_mutex`.
#pragma once

#include <cstdint>
#include <map>

#include "core/id_set.h"
#include "core/str.h"

// Address (byte-wise) to the accounts that list it; never an empty set.
std::map<str, id_set>& email_account_map();
// SMS number in global form to the account; the higher row wins a tie.
std::map<str, int32_t>& sms_number_map();

void rebuild_sms_number_map();
// The ';'-separated list's addresses (blanks and line breaks removed from
// each element before it is read) gain or lose the account.
void add_account_email_addresses(int32_t account, const str& addresses);
void remove_account_email_addresses(int32_t account, const str& addresses);
// With a domain name: the lowest account of that domain listing the
// address; without: the highest account listing it (logged when several
// do).  0 when none.
int32_t email_to_account(const str& address, const str& domain_name);
bool email_account_map_has_entries();

// The memory report's counters of the notices (its "mailbox" member): the
// kinds under the hourly cap ("mail_counters"), the running voicemail
// call-back chains to cell phones ("mailbox_callbacks") and to supervisors
// ("supervisor_callbacks") and the addresses of the e-mail map
// ("email_extension"), each only when not 0: "{}" for none.
str notification_counters_json();
