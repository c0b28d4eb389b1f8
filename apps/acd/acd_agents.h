// Who the agents of an agent group are, and which groups an agent is
// logged into.
//
// A group names its agents in text columns of its "acds" row: the main
// list "all_agents" (pool 0) and "pool1" to "pool5"; a pool belongs to the
// group's agents whenever its condition column ("cond1" to "cond5") is not
// empty, whatever the condition says now.  A list holds words separated by
// blanks: "*" (every enabled extension of the domain), the name of an
// enabled extension, or a number pattern matched against the names of the
// domain's enabled extensions.
//
// The agent cache (`user_logged_into`) maps an account to the groups of its
// domain that list it and that it has not logged out of (its setting
// "loggedout" holds the ids of those it left).  An entry exists only for an
// account logged into at least one group, so an account logged into none is
// computed again at every query; an entry is recomputed only by
// `agent_acd_cache_fill`, at the agent's login, logout or a reset of its
// do-not-disturb state: a changed member list reaches an account that has
// an entry only then.  With the cache, the question asked for every agent
// at every stage step costs one set lookup.
//
// Scale: resolving a list with patterns matches every enabled extension's
// name against every word; filling one entry resolves every group of the
// domain.
//
// Hazards: control half only, under `ctrl_run_mutex`; the cache has no lock
// of its own.
#pragma once

#include <cstdint>

#include "core/id_set.h"
#include "core/str.h"

// The group's row of "acds" (the "id" of its "users" row) and one of its
// columns; empty for a missing row.
int32_t acd_row_of(int32_t group);
str acd_column(int32_t group, const char* column);

// The enabled extensions of the domain that the list names.
id_set resolve_member_list(int32_t domain, const str& list);
// The main list and every pool with a condition, resolved in the domain.
id_set acd_agents(int32_t domain, int32_t group);
// Whether the account is in the main list or a pool with a condition,
// resolved in the group's own domain.
bool acd_has_agent(int32_t account, int32_t group);

// Recomputes the account's entry of the agent cache.
void agent_acd_cache_fill(int32_t account);
// With a group as `other`: whether the account is logged into it;
// otherwise whether it is logged into any group.
bool is_acd_agent(int32_t account, int32_t other);
bool is_agent_of_any_acd(int32_t account);
// A copy of the account's groups (empty when it has none).
id_set agent_acd_set(int32_t account);
// Entries of the agent cache, for the memory report.
int64_t agent_cache_size();
