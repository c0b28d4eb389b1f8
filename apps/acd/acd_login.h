// Agents logging into and out of agent groups: the jump-in list, the
// limit of groups an agent may be logged into ("num_acds"), the minimum
// staffing of a group ("minstaff"), the login history table "login" with
// its pruning ("login_keep") and call-detail record, the login lamps, and
// the automatic logout of agents who let a queued call ring unanswered.
//
// An agent is logged into a group when the group lists it and the group's
// id is not in the agent's "loggedout" setting (apps/acd/acd_agents.h).
//
// Hazards: control half only, under `ctrl_run_mutex`.
#pragma once

#include <cstdint>

#include "core/str.h"

// `strict` when the agent asks itself; true when logged in afterwards.
bool acd_agent_login(int32_t agent, int32_t group, bool strict);
// With `strict` the minimum staffing applies; true when logged out
// afterwards, false when no agent of the group or refused.
bool acd_agent_logout(int32_t agent, int32_t group, bool strict);
// Every enabled group of the agent's domain that lists it, in ascending id.
void acd_agent_login_all(int32_t agent);
void acd_agent_logout_all(int32_t agent, bool strict);
// One history row (reason "login", "dnd", ...), the pruning of the
// agent's old rows, the call-detail record when enabled, and the agent's
// cache entry.
void record_agent_login(int32_t agent, int32_t group, const str& reason, bool login);
// A change of the agent's do-not-disturb: a "dnd" history row for every
// enabled agent group of its domain that has it as agent, available while
// DND is off.
void record_agent_dnd(int32_t agent, bool available);
