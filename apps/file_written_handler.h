// The control half's handler of the media files that the server half's
// media file thread has written (message 30).
//
// Control timer thread, under ctrl_run_mutex.
#pragma once

#include "core/str.h"

// Message 30: items 43 domain, 73 text, 53 file name.
void ctrl_on_file_written(const str& payload);
