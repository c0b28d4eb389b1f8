// The agent-group call application "acd" in call routing's record.
//
// Hazards: run once at start-up, before the threads.
#pragma once

// Fills the application's handlers and the end-of-call hook of its calls.
void install_acd_events();
