// The dialogs of one account by its kind: which calls of the call, leg,
// account and domain tables become dialogs, in which order, with which
// state, identities and pickup targets.  And the combined ringing calls of
// a pickup group.
//
// The builders only read the tables; they change nothing but the list they
// fill (and, for a pickup group, the store entries of members that nobody
// had calculated yet).
//
// Hazards: control half only, under `ctrl_run_mutex`.
#pragma once

#include <cstdint>

#include "presence/dialog_state.h"

// Fills the list by the account's kind; an account of a kind without
// dialogs leaves it as given.
void build_account_dialogs(int32_t domain, int32_t account, presence::dialog_list& list);
// The ringing calls of the extensions in the account's pickup list, each
// early one with the domain's pickup code alone as its target's user.
void pickup_group_dialogs(int32_t domain, int32_t account, presence::dialog_list& list);
// The stored state of the account, calculated and stored (version 1, logged,
// nobody told) when it has none.
presence::dialog_list& stored_dialog_state(int32_t domain, int32_t account);
