// What becomes of a media file that the media file thread has written for
// a requester (a recorded message, a received fax page).
//
// Stand-in for the voicemail code's handling of written files.
// A written file is only logged (APP level 9).
#pragma once

#include <cstdint>

#include "core/str.h"

// The two values the requester attached to the write (for a received fax
// the text is a number) and the file's name.
void handle_written_file(int32_t number, const str& text, const str& file_name);
