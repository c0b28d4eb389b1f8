// What the deletions and resets of accounts and domains need of the
// subsystems above the accounts: the names of an extension's recorded
// files, the voicemail store, the dial plans, the scripts, presence,
// provisioning, the address-book cache and the browser connections.
//
// Each owner installs its entries once at start-up; an entry left empty is
// skipped, so the rows still go (a file that no entry names stays on disk
// until its owner lands).
//
// Also the one place that posts the deletion of a file named by a row: a
// name that is absolute or climbs out with ".." (a damaged or imported row)
// is logged and not posted, so no row can remove a file outside the working
// directory.
//
// Control half only, under `ctrl_run_mutex`.
#pragma once

#include <cstdint>
#include <vector>

#include "core/str.h"

struct account_deletion_services {
    // Voicemail: the recorded name and a personal greeting of an account
    // (empty for a key that names none); a message removed with its files
    // unless another message still uses them; the message-waiting state.
    str (*name_recording_file)(int32_t account) = nullptr;
    str (*personal_greeting_file)(int32_t account, const str& key) = nullptr;
    void (*delete_voicemail_message)(int32_t message) = nullptr;
    void (*update_mwi)(int32_t account) = nullptr;
    // Conferences: a scheduled conference with its audio file and its
    // pending call to the moderator.
    void (*remove_scheduled_conference)(int32_t schedule) = nullptr;
    // Dial plans: the entries of a plan and the plan row.
    void (*delete_dial_plan_entries)(int32_t plan) = nullptr;
    // Scripts: the account's location is revoked (and its "location"
    // cleared); the certificate orders of the names are withdrawn.
    void (*revoke_account_location)(int32_t account) = nullptr;
    void (*js_acme_delete)(const std::vector<str>& names) = nullptr;
    // Provisioning: the account's entry of its domain's history, or with
    // account 0 the whole history of the domain.
    void (*drop_provisioning_history)(int32_t domain, int32_t account) = nullptr;
    // Presence: the account's key states, its calculated dialog state, and
    // the in-memory key list of a phone (its "macs" row) from a button text.
    void (*drop_key_states)(int32_t account) = nullptr;
    void (*drop_account_dialog_state)(int32_t account) = nullptr;
    void (*load_account_buttons)(int32_t mac, const str& buttons) = nullptr;
    // REST: the cached address books of every extension of a domain.
    void (*adrbook_cache_invalidate_domain)(int32_t domain) = nullptr;
    // Web: closes every WebSocket connection logged in as the account.
    void (*close_account_websockets)(int32_t account) = nullptr;
};
account_deletion_services& account_deletion_services_to_install();
const account_deletion_services& deletion_services();

// Posts the deletion of a file that a row names, for the domain; nothing
// for an empty name; an absolute name or one with ".." is logged (GENERAL 2)
// and not posted.
void post_row_file_deletion(int32_t domain, const str& name);
