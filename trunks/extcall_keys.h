// The outside-call application's questions whose prompt files name their
// keys: the one list of them, read by its key handling (extcall_menu.cpp)
// and prompts (extcall_cobj.cpp) and by the prompt set's test.  Header
// only; constant.
#pragma once

#include "channel/prompt_keys.h"

namespace extcall_keys {

// A number typed (the callback number, the client matter code) ends with
// pound.
inline constexpr prompt_keys number_done{"$a/code_pound_confirm.wav", "#"};
// A number on the user's do-not-call list: 1 takes it off.
inline constexpr prompt_keys take_off_list{"$a/ex_do_not_call2.wav", "1"};

inline constexpr prompt_keys typed_number[] = {number_done};
inline constexpr prompt_keys do_not_call[] = {take_off_list};

}  // namespace extcall_keys
