// The call-me menu's keys that its prompt files name, and the call-back
// list's: the one list of them, read by starcode_callme.cpp's key handling
// and prompts and by the prompt set's test.  Header only; constant.
#pragma once

#include "channel/prompt_keys.h"

namespace callme_keys {

// With calls parked: 0 takes the first back (the one parked, or the first
// of several), 2 hands the one parked on, 3 makes a conference of several,
// 4 connects two.
inline constexpr prompt_keys resume_call{"$a/aa_resume_call.wav", "0"};
inline constexpr prompt_keys pickup_parked_call{"$a/aa_pickup_parked_call.wav", "0"};
inline constexpr prompt_keys call_transfer{"$a/aa_call_transfer.wav", "2"};
inline constexpr prompt_keys call_conference{"$a/aa_call_conference.wav", "3"};
inline constexpr prompt_keys call_bridge{"$a/aa_call_bridge.wav", "4"};

// The call-back list: 0 calls the entry, 1 another number, 2 moves the
// entry to the end, 3 deletes it.
inline constexpr prompt_keys call_next{"$a/aa_call_next.wav", "0"};
inline constexpr prompt_keys call_number{"$a/aa_call_number.wav", "1"};
inline constexpr prompt_keys move_number{"$a/aa_move_number.wav", "2"};
inline constexpr prompt_keys delete_number{"$a/aa_delete_number.wav", "3"};

inline constexpr prompt_keys parked_menu[] = {resume_call, pickup_parked_call, call_transfer, call_conference,
                                              call_bridge};
inline constexpr prompt_keys callback_list[] = {call_next, call_number, move_number, delete_number};

}  // namespace callme_keys
