// The attendant's row of the call applications: the free functions through
// which call routing starts an attendant call and hands it its events, each
// building the handle for the one event.
//
// Hazards: control half only, under `ctrl_run_mutex`.
#pragma once

// Fills the "attendant" record of the call applications.
void install_attendant_events();
