// What the REST dispatcher needs of the folders above it: the agent-group
// report e-mail that /rest/acd/{address}/email sends, and the guest-login
// event of the scripts.  An empty slot: the e-mail resource answers 501
// "Not Implemented", the guest login 404.
//
// Main thread, under ctrl_run_mutex.
#pragma once

#include <cstdint>

#include "core/str.h"

struct rest_services {
    // The agent group's report over `days` days ("day", "week", "month" or
    // "quarter" as the period word) to the ";"-separated recipients, in the
    // report format.
    void (*send_acd_report_email)(int32_t acd, const str& recipients, int32_t days, const str& period,
                                  const str& format) = nullptr;
    // The script event "guest-login" with the connection's id and the
    // request body; the script answers on the connection later.
    void (*emit_guest_login)(const str& event, int32_t connection_id, const str& body) = nullptr;
};

rest_services& rest_services_to_install();
const rest_services& rest_dispatch_services();
