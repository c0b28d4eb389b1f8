// Which numbers a user may choose as caller ID, by the domain's
// "anipolicy": "ani" any number, "nanpa" a North American number (global
// form "+1" and ten digits), "domain" a number of the domain's list or of
// the list of any enabled extension of the domain, "own" a number of the
// account's own list; any other value none.
//
// Hazards: control half only, under `ctrl_run_mutex`.
#pragma once

#include <cstdint>

#include "core/str.h"

// `number` is already in the domain's global form.
bool caller_id_policy_allows(int32_t domain, int32_t account, const str& number);
// Whether a user may store the setting `name` with `value` for the
// account: every name, except "ani", whose value the policy must allow.
bool user_setting_allowed(int32_t account, const str& name, const str& value);
