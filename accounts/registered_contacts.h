// The live devices of an account: its REGISTER bindings (with browser
// clients and mobile-app push tokens) and the subscriptions of one event
// package.
//
// Both queries drop expired rows as they meet them (registration_is_current),
// so their results hold live rows only; that is why they change the table.
// Every member is an id_set, consumed in ascending row id.  Lookups go
// through the value indexes of "registrations" (tuser, fuser, event) and
// "fcmregs" (user, token); no table scan.
//
// Hazards: control half only, under ctrl_run_mutex.
#pragma once

#include <cstdint>

#include "core/id_set.h"
#include "core/str.h"

struct registered_contacts {
    id_set contacts;        // registrations rows to ring or notify
    id_set teams_accounts;  // accounts reached through Microsoft Teams
    id_set push_tokens;     // fcmregs rows to push to
    id_set webrtc_push;     // browser or app bindings whose Call-ID is a push token
    // The ways the account can be reached (the last member's rows are in the
    // first as well).
    int64_t count() const { return contacts.size() + teams_accounts.size() + push_tokens.size(); }
};

// The REGISTER bindings that ring for the account: the desk phones of the
// account its registration forwarding names, its own browser clients, Teams
// and the push tokens of apps that are not connected now.
registered_contacts get_registered_contacts(int32_t account);
// The subscriptions of the event: for "message-summary" those the account's
// phones sent, for any other event those that watch the account.
registered_contacts get_subscribed_contacts(int32_t account, const str& event);
// The live subscriptions of the event to the target text in the domain.
id_set subscriptions_for_target(int32_t domain, const str& target, const str& event);
// Deletes every binding and subscription that targets the account.
void delete_account_registrations(int32_t account);
