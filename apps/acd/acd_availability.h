// Whether an agent may be offered a queued call now, the conditions that
// switch the five agent pools and the colour rules, the available agents
// of a call (main list and active pools) and of the main list alone, and
// the group-wide tests that the fall-back destinations use.
//
// The test of one agent logs why it fails (APP, level 8, in the agent's
// domain).  Its cheap tests, which read only the agent's own settings and
// legs (do-not-disturb, wrap-up, residential, legs, call limit), run
// first; the contact lookup and the scan over the domain's other groups
// run last.  Log lines are formatted only when their level passes.
//
// Columns of the group's "acds" row read here: "all_agents", "pool1" to
// "pool5", "cond1" to "cond5", "parm1" to "parm5", "ignore_login"
// ("all": every listed agent counts as logged in; any other non-empty
// value: the pool agents do), "recover_time", "multicall", "ncf", "prio".
//
// Hazards: control half only, under `ctrl_run_mutex`.
#pragma once

#include <cstdint>

#include "core/id_set.h"
#include "core/str.h"

// Call 0 asks for no particular call; `row` is the group's "acds" row;
// `name` appears only in the log lines; `wrap_up` in seconds; with
// `ignore_multicall` the group's "multicall" counts as off.
bool agent_is_available(int32_t call, int32_t row, const str& name, int32_t agent, int32_t wrap_up,
                        bool ignore_multicall);
// "flag", "flagn", "wait", "calls" or "ringing" with its parameter; any
// other word is false.
bool evaluate_acd_condition(int32_t domain, int32_t group, int32_t call, const str& word, const str& parameter);
// Adds the available agents of one list (its words taken literally as
// account names) to `result`; `label` names the list in the log.
void collect_available_agents(int32_t domain, int32_t group, int32_t row, const str& label, int32_t call,
                              id_set& result, const str& words, bool ignore_login, int32_t wrap_up);
// The available agents for a queued call: the main list, then each pool
// whose condition holds now.
id_set available_agents_for_call(int32_t domain, int32_t call, int32_t group);
// The available agents of the main list ("*" and patterns resolved), for
// no particular call.
id_set available_primary_agents(int32_t domain, int32_t group, bool ignore_multicall);

// Group-wide tests over a set of agents.  An empty set is not all
// unregistered, but is all logged out.
bool agents_all_unregistered(int32_t domain, int32_t group, const id_set& agents);
bool agents_all_logged_out(int32_t domain, int32_t group, const id_set& agents);
// The same over the group's agents (`acd_agents`), or its main list alone.
bool acd_all_agents_unregistered(int32_t group);
bool acd_primary_agents_logged_out(int32_t group);
