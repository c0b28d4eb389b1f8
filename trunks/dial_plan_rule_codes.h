// Two lookups made before any trunk is chosen: the dial plan of an agent
// who dials under its agent group's plan, and the client-matter code mode
// ("c" ask for a client code, "p" for the PIN) of the first rule of the
// caller's plan that matches the dialled number.
//
// Hazards: control half only, under `ctrl_run_mutex`.
#pragma once

#include <cstdint>

#include "core/str.h"

// The agent group's "dial_plan", else the domain's "default_dialplan"; 0
// for none (group 0 included).  Logged (APP).
int32_t agent_dial_plan(int32_t agent, int32_t group, int32_t domain);

// The "cmc" of the first rule of the account's plan whose pattern matches
// the number in the domain's dialling form, whatever the rule's action and
// the state of its trunk; a trunk rule of another trunk than the CO line's
// is passed over.  Empty when nothing matches or there is no plan.
str dial_plan_rule_code(int32_t account, const str& number, int32_t co_line);
