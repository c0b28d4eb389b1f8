// Read-only CSTA queries of the devices of a domain:
//  - GetSwitchingFunctionDevices: a fresh cross-reference id, then the
//    domain's enabled extensions ("name", display name; names in byte
//    order) as SwitchingFunctionDevices messages under the invoke id
//    "9999", queued behind the response.  A list too long for one frame is
//    cut into segments, each below the frame limit, all carrying the
//    cross-reference id, lastSegment "true" on the last only.
//  - GetAgentState: whether the device is a logged-on agent, and its state
//    in the named agent group or in each group of the domain.
//  - GetPresenceState: available, busy, do-not-disturb and offline.
// They answer for every account of the session's domain, as the busy
// lamps of the domain show the same facts.
//
// Control half, under ctrl_run_mutex.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "core/str.h"
#include "web/streams/csta_link.h"

void csta_get_switching_function_devices(csta_request& request);
void csta_get_agent_state(csta_request& request);
void csta_get_presence_state(csta_request& request);

// The enabled extensions of the domain, name to account.
void csta_collect_extensions(int32_t domain, std::map<str, int32_t>& devices);
// The SwitchingFunctionDevices documents (unframed) of the domain's list.
std::vector<str> csta_device_list_documents(int32_t domain, const str& cross_reference);
