// Which agents a stage of a queued call rings, and the usage order that the
// "idle" algorithm reads.
//
// A stage rings at most the group's "speed_limit" agents (its first
// "/"-separated field; empty, 0 or negative mean 1), all at once: the
// caller's preferred agent (the "agent" of its address-book entry) when
// that agent is available, then the candidates in the order of the
// group's "algorithm": "idle" (never used first, highest id first, then
// least recently used by "usage"), "list" (the words of "all_agents" and
// "pool1" to "pool5" in order) or, for any other value, at random.  The
// stage step itself is `acd_cobj::next_stage` (acd_stages.cpp).
//
// Hazards: control half only, under `ctrl_run_mutex`.  The random order
// uses the platform's `rand`, which needs no secrecy here.
#pragma once

#include <cstdint>

#include "core/id_set.h"
#include "core/str.h"

class acd_cobj;

// The stage's agent limit of a "speed_limit" text.
int32_t acd_speed_limit(const str& text);
// The agents to ring in this stage, chosen from the available `candidates`.
id_set acd_select_agents(const acd_cobj& handle, int32_t group, const id_set& candidates);
// The agent took a call of the group: it moves to the end of "usage".
void acd_note_agent_used(const acd_cobj& handle, int32_t group, int32_t agent);
