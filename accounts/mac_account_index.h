// The phones of each account: an in-memory index from account id to the
// "macs" rows whose "user" list (account ids separated by blanks) names it.
//
// Every writer of a row's "user" tells the index the list before and after
// its change; the database load builds the index again from the table, so
// a configuration restore leaves no row of the old data behind (the index
// decides which phone passwords may register for an account).  Accounts
// whose set becomes empty leave the map.
//
// Hazards: control half only, under `ctrl_run_mutex`.
#pragma once

#include <cstdint>

#include "core/id_set.h"
#include "core/str.h"

// The "macs" rows bound to the account; empty for none.
id_set macs_of_account(int32_t account);
// Moves the row from the accounts of the old list to those of the new one.
// A word that is no number counts as account 0.
void update_mac_account_index(int32_t row, const str& old_list, const str& new_list);
// The number of accounts with at least one row (the memory report).
int32_t mac_index_account_count();
// Forgets the index and enters every "macs" row, in id order.
void index_phone_macs();
