// What IVR nodes need of the interfaces above them: the Action URL request
// of the "url" action, and the CSTA monitors of a node, which hear of the
// digit keys that matched no pattern.  Filled once at start-up by their
// owners; while a slot is empty nothing is sent.
//
// Hazards: control half only, under `ctrl_run_mutex`.
#pragma once

#include <cstdint>

#include "core/str.h"
#include "core/variable_text.h"
#include "net/http_message.h"

struct ivrnode_services {
    // The domain's Action URL request of the parameter block, its answer to
    // the callback with the context.
    void (*action_url_request)(int32_t domain, const str& parameters, const variable_map& variables,
                               webclient_callback callback, const str& context) = nullptr;
    // DtmfDetectedEvent for the node's monitors: the call and the key.
    void (*csta_dtmf_detected_event)(int32_t node, int32_t call, const str& key) = nullptr;
};
ivrnode_services& ivrnode_services_to_install();
const ivrnode_services& ivrnode_hooks();
