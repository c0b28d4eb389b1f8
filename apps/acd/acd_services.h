// Small agent-group operations that other subsystems ask for: the managers
// of a group (notices), an agent's state word (CSTA), the callers waiting
// in a group's queue, the paths of a group's recordings, and the closing
// of a group with the redirection of its waiting calls.  None keeps state.
//
// Hazards: control half only, under `ctrl_run_mutex`.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "core/id_set.h"
#include "core/str.h"

// The accounts that the permission groups "acd" of the account's domain
// let manage agent groups on the account's behalf.
id_set agent_group_managers(int32_t account);
// "dnd", "not registered", "agentWorkingAfterCall", "agentBusy",
// "agentReady", or "agentNull" for a name that is no agent of the group.
str acd_agent_state(int32_t domain, int32_t group, const str& agent_name);
str agent_state_word(int32_t agent, int32_t recover_seconds);
// The descriptions of the group's waiting callers, each caller once.
std::set<str> acd_waiting_callers(int32_t group);
// "recordings/acd<number>_<group>.wav".
str acd_recording_path(const str& number, int32_t group);
// The recording of a reference "wavfile<integer>", else empty.
str acd_file_path(int32_t group, const str& reference);
// Posts an "admin" event for each waiting call (oldest first) and sends it
// to the destination; an empty destination leaves the calls queued.
void close_agent_group(int32_t group, const str& destination);
