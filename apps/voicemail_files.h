// The file names of an account's voicemail greetings.
//
// Stand-in for the voicemail code's files.
// Only the personal greetings.
#pragma once

#include <cstdint>

#include "core/str.h"

// "recordings/personal<account>-<key>.wav".
str personal_greeting_file(int32_t account, const str& key);
