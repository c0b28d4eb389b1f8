// What the conference application tells the browser clients that watch a
// call: that it joined a room ("conf-add-id") and that it left
// ("conf-remove-id").  The WebSocket side fills the record; while it is
// empty nothing is sent.
//
// Hazards: control half only, under `ctrl_run_mutex`.
#pragma once

#include <cstdint>

#include "core/str.h"

struct conference_web_services {
    // `inbound` is the primary leg's "inbound" column.
    void (*call_joined)(int32_t cobj, const str& from, const str& to, const str& inbound) = nullptr;
    // Also drops the call from the connections' watched sets.
    void (*call_left)(int32_t cobj, const str& from, const str& to) = nullptr;
};
conference_web_services& conference_web_services_to_install();
const conference_web_services& conference_web_hooks();
