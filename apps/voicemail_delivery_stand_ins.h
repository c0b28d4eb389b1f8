// Stand-ins for what a new or changed message sets off: the recount of
// message waiting and the voicemail call-backs.
// Stand-in: each logs what it would do and does nothing else.
//
// Hazards: control half only, under `ctrl_run_mutex`.
#pragma once

#include <cstdint>

// Recounts the account's voicemail for its phones' message waiting.
void update_mwi(int32_t account);
// Calls the owner back about new voicemail.
void start_voicemail_callbacks(int32_t account);
