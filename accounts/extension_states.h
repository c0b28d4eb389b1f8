// The live state of one account as a fragment for the caller's own object
// or element: a run of JSON members each starting with a comma, or a run
// of XML elements each followed by CR LF.
//
//   extension   ,"code":"connected","registered":true,"dnd":false,
//               "dnd_reason":"","dnd_cust_reason":""   (XML: no reason)
//   groups      ,"calls":[{"from":..,"to":..,"state":..,"pickup":"*60157"}]
//   park orbit  ,"calls":[{"from":..,"to":..,"parked":..,"state":..}]
//
// The call state of an extension is the lowest rank over its legs:
// alerting, connected, holding, onhold, ringback; any other state shows
// nothing.  A ringing call of an agent or hunt group carries the domain's
// pickup star code joined to the call's primary leg id.
//
// Hazards: control half only, under `ctrl_run_mutex`; reads rows only.
#pragma once

#include <cstdint>

#include "core/str.h"

// By the account's kind; empty for kinds without a state and for accounts
// without a "users" row.  A park orbit gives its JSON form in both forms.
str extension_state_list(int32_t account, bool json);
// The calls of a group account of that kind word; empty without calls.
str account_calls_list(int32_t account, const str& kind, bool json);
// The parked calls of an orbit (JSON); empty without calls.
str orbit_parked_calls_list(int32_t account);
