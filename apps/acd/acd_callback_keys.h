// The agent group's callback offer: the key its prompt file names for the
// caller's own number, the one list of it, read by the offer's key
// handling and prompt (acd_callbacks.cpp) and by the prompt set's test.
// Header only; constant.
#pragma once

#include "channel/prompt_keys.h"

namespace acd_callback_keys {

// The caller's number spoken back: 1 confirms it (2 types another, star
// goes back to waiting).
inline constexpr prompt_keys confirm{"$a/aa_callback_confirm2.wav", "1"};

inline constexpr prompt_keys number_offer[] = {confirm};

}  // namespace acd_callback_keys
