// The owner's main menu of the mailbox: the prompt files that name its
// keys, the one list of them, read by the menu's key handling
// (mailbox_owner_keys.cpp) and prompt (mailbox_prompts.cpp) and by the
// prompt set's test.  Header only; constant.
#pragma once

#include "apps/prompt_keys.h"

namespace mailbox_menu_keys {

// 1 the messages, 2 a new PIN, 3 the name's recording, 4 a greeting's
// recording, 9 the choice of greeting.
inline constexpr prompt_keys listen{"$a/mb_main_menu1.wav", "1"};
inline constexpr prompt_keys change_pin{"$a/mb_main_menu2.wav", "2"};
inline constexpr prompt_keys record_name{"$a/mb_main_menu3.wav", "3"};
inline constexpr prompt_keys record_greeting{"$a/mb_main_menu4.wav", "4"};
inline constexpr prompt_keys choose_greeting{"$a/mb_main_menu9.wav", "9"};

inline constexpr prompt_keys main_menu[] = {listen, change_pin, record_name, record_greeting, choose_greeting};

}  // namespace mailbox_menu_keys
