// The change log of an account: short entries saying what was changed,
// when, from which address and by whom (table "extlog", rows in files).
//
// Every writer (administration, phones, call applications, midnight
// resets) appends through `add_extlog_entry`, which first drops the
// account's entries that are more than a week older than the new one.
// Entries are appended with growing ids and times, so the pruning walks the
// account's oldest entries through the table's index and stops at the first
// young one: its cost is the entries deleted plus one.
//
// Hazards: control half only, under `ctrl_run_mutex`.  The disk table has
// one cached row: an entry is written whole before another row is touched.
#pragma once

#include <cstdint>

#include "core/str.h"

// Who caused a change: the client address ("a") and the login name ("w")
// of the web session, or only the source address of the phone or call
// leg that asked for it; both empty for changes the system makes itself.
struct extlog_author {
    str address;
    str login_name;
};

// Appends an entry with the current time, after pruning the account's old
// ones.
void add_extlog_entry(int32_t account, const extlog_author& author, const str& message);
// Deletes the account's entries older than one week before `time_ms`
// (wall clock); an entry whose time cannot be read counts as time 0.
void prune_extlog(int32_t account, uint64_t time_ms);
// The author of a change a phone asked for through its registration row
// ("adr"), or a call leg through its row ("source").
extlog_author registration_address_variables(int32_t registration);
extlog_author leg_address_variables(int32_t leg);
