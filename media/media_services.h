// The media file thread of start-up.
//
// Stand-in for the audio file layer.
// The media file thread waits for requests that never come.
#pragma once

// The media file thread: reads and writes audio files for the call ports;
// never returns.
[[noreturn]] void run_media_file_thread();
