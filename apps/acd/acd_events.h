// The agent-group call application "acd" in call routing's record.
//
// Hazards: run once at start-up, before the threads.
#pragma once

// Fills the application's handlers, the end-of-call hook of its calls and
// the caller-ID rewrite of a music key's redirect.
void install_acd_events();
