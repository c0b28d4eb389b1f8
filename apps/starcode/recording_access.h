// What the star-code recording player needs of the REST layer above it:
// every recording played to a phone enters the recording's access list.
// Filled once at start-up by its owner; while the slot is empty nothing is
// recorded.
//
// Hazards: control half only, under `ctrl_run_mutex`.
#pragma once

#include <cstdint>

#include "core/str.h"

struct recording_access_services {
    // The recording, who played it (the account name), with which device
    // (the user agent) and from which address.
    void (*log_recording_access)(int32_t recording, const str& user, const str& device, const str& address) = nullptr;
};
recording_access_services& recording_access_services_to_install();
const recording_access_services& recording_access_hooks();
