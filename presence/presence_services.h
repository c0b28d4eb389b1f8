// What presence tells the subsystems above it: the script event "dialog"
// and the CSTA monitors of extensions and IVR nodes.  A slot that is not
// installed reads as nobody listening.
//
// Hazards: control half only, under `ctrl_run_mutex`.
#pragma once

#include <cstdint>

#include "presence/dialog_state.h"

struct presence_services {
    // The script event "dialog" with the account's stored list.
    void (*emit_dialog_event)(int32_t domain, int32_t account, const presence::dialog_list& list) = nullptr;
    // The CSTA event reports of a monitored extension or IVR node.
    void (*csta_notify_extension)(int32_t account, const presence::dialog_list& list) = nullptr;
    void (*csta_notify_ivr_node)(int32_t account, const presence::dialog_list& list) = nullptr;
};
presence_services& presence_services_to_install();
const presence_services& presence_hooks();

void emit_dialog_event(int32_t domain, int32_t account, const presence::dialog_list& list);
