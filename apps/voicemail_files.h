// The file names of an account's voicemail greetings.
//
// Stand-in: only the personal greetings; the voicemail code replaces it.
#pragma once

#include <cstdint>

#include "core/str.h"

// "recordings/personal<account>-<key>.wav".
str personal_greeting_file(int32_t account, const str& key);

// Gives the database start-up this service.  Called once at start-up.
void install_voicemail_start_services();
