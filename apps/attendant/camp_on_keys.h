// The camp-on offer's keys (after busy or no answer), with the prompt
// files that name them: the one list of them, read by the attendant's key
// handling (attendant_keys.cpp) and prompt (attendant_prompts.cpp) and by
// the prompt set's test.  Header only; constant.
#pragma once

#include "channel/prompt_keys.h"

namespace camp_on_keys {

// 1 asks for a callback when the party is free, 2 leaves a message, 3
// (after no answer) tries the party's cell phone.
inline constexpr prompt_keys callback{"$a/aa_receive_callback.wav", "1"};
inline constexpr prompt_keys message{"$a/aa_leave_message.wav", "2"};
inline constexpr prompt_keys cell_phone{"$a/aa_offer_cellphone.wav", "3"};

inline constexpr prompt_keys offer[] = {callback, message, cell_phone};

}  // namespace camp_on_keys
