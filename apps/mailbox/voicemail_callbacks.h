// Voicemail call-backs: the owner of a new message is called on the cell
// phones, and while it stays unheard up to five levels of supervisor numbers
// are called in turn, each call in message-waiting mode.
//
// One chain per account and kind lives in a map entry with its attempts,
// pause, level and the timer of its next check; removing the entry ends the
// chain (and disarms the timer).  A chain outlives the message that started
// it: a later message does not restart it.  Each check re-reads the account:
// a heard message, a deleted cell-phone row or emptied supervisor numbers
// end the chain at the next check.
//
// Hazards: control half only, under `ctrl_run_mutex`; the checks run on the
// control timer queue.
#pragma once

#include <cstdint>
#include <map>

#include "core/timer.h"

struct voicemail_callback_state {
    int32_t attempts_left = 0;
    int32_t pause = 0;   // seconds between two attempts
    int32_t level = -1;  // supervisor level 0 to 4; -1 before the first
    timeout timer;
};

// Account id -> running chain.
std::map<int32_t, voicemail_callback_state>& cell_callback_states();
std::map<int32_t, voicemail_callback_state>& supervisor_callback_states();

// Starts the cell-phone and supervisor chains the account's settings ask for.
void start_voicemail_callbacks(int32_t account);
// One attempt of each chain (the timer callbacks).
void check_cell_phone_callback(int32_t account);
void check_supervisor_callback(int32_t account);
