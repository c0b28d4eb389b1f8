// Stand-in: the media file thread, waiting for requests that never come;
// the audio file layer replaces it.
#pragma once

// The media file thread: reads and writes audio files for the call ports;
// never returns.
[[noreturn]] void run_media_file_thread();
