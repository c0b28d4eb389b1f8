// What call-event dispatch and the response handling need of the
// subsystems above the call routing: the CSTA monitors and the caller's
// ringing preference.  Filled once at start-up by their owners; an absent
// service does nothing (the preference reads as 183 "Session Progress").
//
// Hazards: control half only, under `ctrl_run_mutex`.
#pragma once

#include <cstdint>

struct call_event_services {
    // Tells the CSTA monitors of the call that playing a message stopped.
    void (*csta_stop_event)(int32_t call) = nullptr;
    // Whether the caller's leg wants 180 "Ringing" rather than 183 with
    // early media (its trunk's "ring180", else the system's for callers
    // with an account).
    bool (*leg_wants_180_ringing)(int32_t leg) = nullptr;
};
call_event_services& call_event_services_to_install();
const call_event_services& call_events();
