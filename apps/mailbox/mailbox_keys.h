// The keypad of a mailbox call, one handler per group of states: the
// caller's keys and the PIN login (mailbox_keypad.cpp), the owner's menu,
// playback and settings (mailbox_owner_keys.cpp), and the forwarding of
// messages (mailbox_forward_keys.cpp).  `mailbox_cobj::on_dtmf` finds the
// group of the state in one table and switches on it.
//
// Every handler gets the key upper-cased, after the inactivity timer was
// re-armed and the "nopin" timer cancelled; a key the state does not name
// changes nothing.  A handler that hands the call on leaves `m.call` 0.
//
// Hazards: control half only, under `ctrl_run_mutex`.
#pragma once

#include "apps/mailbox/mailbox_cobj.h"

enum class mailbox_key_group {
    fax,               // fax: a T.38 offer starts the reception
    announcement,      // announcement, anorec: escapes, beep, PIN start
    full,              // full: PIN start
    pin,               // wait_pin, ask_pin
    wrong_pin,         // wrong_pin
    owner_menu,        // read_messages, menu, greet_list, starcode, playback, call_back, name_greet
    before_recording,  // name_prerec, greet_prerec, rec1: keys ignored
    owner_recording,   // name_rec, greet_rec
    composing,         // rec2
    owner_settings,    // name and greeting review, PIN change
    caller_recording,  // record, after_recording
    forwarding,        // move_mailbox, move_mb2, mm1-mm3, cc1, move_confirm, move_rec1/2
};

void mailbox_caller_keys(mailbox_cobj& m, mailbox_key_group group, char key);
void mailbox_owner_keys(mailbox_cobj& m, mailbox_key_group group, char key);
void mailbox_forward_keys(mailbox_cobj& m, char key);

bool mailbox_is_digit(char key);
// Stops whatever the leg plays (200 "Ok", no audio).
void mailbox_stop_playback(mailbox_cobj& m);
// The announcement's escape keys (0 escape target, 3 cell phone, 9 escape
// 9); true when the key took the call out of the box.
bool mailbox_announcement_key(mailbox_cobj& m, char key);
// The forward menu (move_mb2) exists in the call's language only with its
// prompt; without it the older destination-first entry is used.
bool mailbox_has_forward_menu(const mailbox_cobj& m);
// The id of the first word of the message list; 0 for an empty list.
int32_t mailbox_current_message(const mailbox_cobj& m);
// Removes the first word of the message list and returns its id.
int32_t mailbox_take_current_message(mailbox_cobj& m);
