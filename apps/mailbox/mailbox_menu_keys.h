// The mailbox's menus whose prompt files name their keys: the owner's main
// menu, the question for a missing name, the review of a recording, the
// confirmation of a new PIN, of a forward and of a copy's destinations,
// and the caller's cell-phone offer.  The one list of them, read by the
// menus' key handling (mailbox_owner_keys.cpp, mailbox_forward_keys.cpp,
// mailbox_keypad.cpp) and prompts (mailbox_prompts.cpp) and by the prompt
// set's test.  Header only; constant.
#pragma once

#include "channel/prompt_keys.h"

namespace mailbox_menu_keys {

// 1 the messages, 2 a new PIN, 3 the name's recording, 4 a greeting's
// recording, 9 the choice of greeting.
inline constexpr prompt_keys listen{"$a/mb_main_menu1.wav", "1"};
inline constexpr prompt_keys change_pin{"$a/mb_main_menu2.wav", "2"};
inline constexpr prompt_keys record_name{"$a/mb_main_menu3.wav", "3"};
inline constexpr prompt_keys record_greeting{"$a/mb_main_menu4.wav", "4"};
inline constexpr prompt_keys choose_greeting{"$a/mb_main_menu9.wav", "9"};

inline constexpr prompt_keys main_menu[] = {listen, change_pin, record_name, record_greeting, choose_greeting};

// No name yet: 1 records it, 2 goes on without.
inline constexpr prompt_keys name_now{"$a/mb_no_name_ask2.wav", "1"};
inline constexpr prompt_keys name_never{"$a/mb_no_name_ask3.wav", "2"};
inline constexpr prompt_keys name_question[] = {name_now, name_never};

// A name or greeting just recorded (or played): 1 plays it, 2 uses it, 3
// records again, 4 deletes it.
inline constexpr prompt_keys review_play{"$a/mb_record_name_verify.wav", "1"};
inline constexpr prompt_keys review_use{"$a/mb_record_name_verify.wav", "2"};
inline constexpr prompt_keys review_again{"$a/mb_record_name_verify.wav", "3"};
inline constexpr prompt_keys review_delete{"$a/mb_record_name_verify.wav", "4"};
inline constexpr prompt_keys recording_review[] = {review_play, review_use, review_again, review_delete};

// A new PIN spoken back: 1 stores it, star cancels.
inline constexpr prompt_keys pin_store{"$a/mb_pin_verify2.wav", "1"};
inline constexpr prompt_keys pin_cancel{"$a/mb_pin_verify2.wav", "*"};
inline constexpr prompt_keys pin_confirmation[] = {pin_store, pin_cancel};

// A forward's destination spoken back: 3 copies the message (1 moves it
// and 2 adds a comment, named by their key prompts).
inline constexpr prompt_keys forward_copy{"$a/mb_to_copy.wav", "3"};
inline constexpr prompt_keys forward_confirmation[] = {forward_copy};

// A copy's destinations: each ends with pound, and pound alone ends them.
inline constexpr prompt_keys copies_done{"$a/mb_sendmessagerecipalm.wav", "#"};
inline constexpr prompt_keys copy_destinations[] = {copies_done};

// The announcement to a caller: 3 tries the owner's cell phone.
inline constexpr prompt_keys cell_phone{"$a/aa_offer_cellphone.wav", "3"};
inline constexpr prompt_keys announcement[] = {cell_phone};

}  // namespace mailbox_menu_keys
