// Desk-phone lamps beyond busy lamps: the pickup key (the ringing calls of
// the extensions in the user's pickup list, sent to subscriptions of the
// domain's pickup code) and the feature keys (do-not-disturb, forward all,
// cell phone, intercom, voicemail, agent log-in), each a pseudo dialog that
// is on while the feature is active.
//
// A key set to the state it has sends nothing; every real change raises its
// version, so the phone sees a new document.
//
// Hazards: control half only, under `ctrl_run_mutex`.
#pragma once

#include <cstdint>
#include <map>

#include "core/id_set.h"
#include "core/str.h"
#include "presence/dialog_state.h"

struct key_state {
    int32_t state = 0;  // 2 on, 0 off
    presence::dialog_list dialogs;
};

// Watched extension -> the accounts whose pickup list names it.
std::map<int32_t, id_set>& pickup_groups();
// Watcher -> the pickup-group dialogs last told to its pickup-key
// subscriptions.
std::map<int32_t, presence::dialog_list>& pickup_states();
// Account -> key text -> state.
std::map<int32_t, std::map<str, key_state>>& key_states();

void update_watchers(int32_t domain, int32_t account);
void update_domain_watchers(int32_t domain);
void update_pickup_states(int32_t domain, int32_t account);
void send_pickup_state(int32_t domain, int32_t account, int32_t registration);
void set_user_key_state(int32_t account, const str& key, bool on);
void notify_key_state(int32_t account, const str& key, int32_t registration);
// The account's key states go with the account.
void drop_key_states(int32_t account);
