// The room clean-up's confirmation: the key its prompt file names, the one
// list of it, read by the star code's key handling (starcode_keys.cpp) and
// prompts (starcode_prompts.cpp) and by the prompt set's test.  Header
// only; constant.
#pragma once

#include "channel/prompt_keys.h"

namespace room_cleanup_keys {

// The room named: pound cleans it up (star clears the number).
inline constexpr prompt_keys confirm{"$a/code_pound_confirm.wav", "#"};

inline constexpr prompt_keys confirmation[] = {confirm};

}  // namespace room_cleanup_keys
