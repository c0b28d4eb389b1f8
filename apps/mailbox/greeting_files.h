// The files an account owns besides its messages: its recorded name, its
// personal greetings, its ringback recording and its picture, all in the
// folder "recordings" and named from the account id, so that every part of
// the system finds them without a table.  Names only: nothing here checks
// that a file exists.
//
// Greeting keys become part of a path, so only a decimal integer names a
// greeting file; any other key names none (the empty text).
//
// Hazards: `picture_file` and `recording_file_by_key` read account rows
// (control half, under `ctrl_run_mutex`).
#pragma once

#include <cstdint>

#include "core/str.h"

// "recordings/name<account>.wav".
str name_recording_file(int32_t account);
// "recordings/ringback<account>.wav".
str ringback_recording_file(int32_t account);
// "recordings/personal<account>-<key>.wav" for an integer key (written in
// decimal); empty for any other key.
str personal_greeting_file(int32_t account, const str& key);
// "recordings/" and the image name that follows the images prefix of the
// account's "picture" link; empty without that prefix, and for a name that
// would leave the folder ("/", "\\" or "..").
str picture_file(int32_t account);
// The file a web page means by a key: "name", "ringback" or "personal" and
// an integer; empty for any other key and for accounts that are no
// extensions.
str recording_file_by_key(int32_t account, const str& key);
