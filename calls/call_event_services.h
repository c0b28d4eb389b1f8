// What call-event dispatch and the response handling need of the
// subsystems above the call routing: the CSTA monitors, the caller's
// ringing preference, parking by keys and the actions of music keys.  Filled once at start-up by their owners; an absent
// service does nothing (the preference reads as 183 "Session Progress").
//
// Hazards: control half only, under `ctrl_run_mutex`.
#pragma once

#include <cstdint>

#include "core/str.h"

struct call_event_services {
    // Tells the CSTA monitors of the call that playing a message stopped.
    void (*csta_stop_event)(int32_t call) = nullptr;
    // Whether the caller's leg wants 180 "Ringing" rather than 183 with
    // early media (its trunk's "ring180", else the system's for callers
    // with an account).
    bool (*leg_wants_180_ringing)(int32_t leg) = nullptr;
    // Makes the call an extension call of the attendant application on the
    // leg, which becomes its primary leg: its timing closed, its working
    // columns cleared and the leg's hold music stopped.
    void (*attendant_take_leg)(int32_t call, int32_t leg) = nullptr;
    // Parks the call that the extension transfers on the orbit (its name;
    // empty: the first free orbit); false when it could not.
    bool (*park_call)(int32_t domain, int32_t extension, int32_t except_leg, const str& orbit) = nullptr;
    // Starts a click-to-dial call under that Call-ID: the account's phones
    // first, then the destination (the account's name shown to them).
    void (*start_click_to_dial)(const str& call_id, int32_t account, const str& name, const str& destination,
                                const str& extra) = nullptr;
    // "##" from an extension's leg: parks `other` on the extension's orbit
    // and moves `leg` into a copy of the call (the extension's star code
    // for it runs there).
    void (*park_by_double_pound)(int32_t domain, int32_t call, int32_t leg, int32_t other) = nullptr;
    // A chat message from the account to the number (a music key's "text").
    void (*send_chat_message)(int32_t domain, int32_t account, const str& destination, const str& content_type,
                              const str& body) = nullptr;
    // An agent-group call about to leave the group: its "from" rewritten
    // as the group asks.
    void (*acd_change_caller_id)(int32_t call) = nullptr;
};
call_event_services& call_event_services_to_install();
const call_event_services& call_events();
