// Stand-in for what a new message sets off besides message waiting and the
// call-backs: the voicemail e-mail.
// Stand-in: each logs what it would do and does nothing else.
//
// Hazards: control half only, under `ctrl_run_mutex`.
#pragma once

#include <cstdint>

// Mails the new message to its owner.
void send_voicemail_email(int32_t message);
