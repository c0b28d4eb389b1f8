// What IVR nodes need of the interfaces above them: the CSTA monitors of a
// node, which hear of the digit keys that matched no pattern.  Filled once
// at start-up by their owner; while the slot is empty nothing is sent.  (The
// Action URL of the "url" action goes through the call's action URL
// services.)
//
// Hazards: control half only, under `ctrl_run_mutex`.
#pragma once

#include <cstdint>

#include "core/str.h"

struct ivrnode_services {
    // DtmfDetectedEvent for the node's monitors: the call and the key.
    void (*csta_dtmf_detected_event)(int32_t node, int32_t call, const str& key) = nullptr;
};
ivrnode_services& ivrnode_services_to_install();
const ivrnode_services& ivrnode_hooks();
