// The domain state that browser and app clients ask for with "get-users":
// the accounts of the requester's domain that it may watch, each with its
// kind, display name, chat presence and call state, as one JSON text.
//
// Scale: at most `domain_state_account_limit` entries, whatever the size of
// the domain, so that one request stays one bounded frame.
//
// Hazards: control half only, under `ctrl_run_mutex`; reads rows only.
#pragma once

#include <cstdint>

#include "core/str.h"

constexpr int domain_state_account_limit = 100;

// {"action": "domain-state",\r\n"accounts": [entries]}: the enabled accounts
// of the requester's domain in ascending id that the requester may watch,
// the first `domain_state_account_limit` of them.  An entry's "chatstatus"
// is "online" while a WebSocket client is logged in as that account.
str extension_information_document(int32_t requester);
