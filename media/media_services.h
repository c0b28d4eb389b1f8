// What start-up needs of the media layer: its cipher tables, its codec
// table and the media file thread.
//
// Stand-in for the codecs, SRTP and the audio file layer.
// The tables are not built and the media file thread waits for requests
// that never come.
#pragma once

// Builds the AES tables of the media (SRTP) cipher; may run more than once.
void build_media_aes_tables();
// Builds the codec table.
void load_codec_table();
// The media file thread: reads and writes audio files for the call ports;
// never returns.
[[noreturn]] void run_media_file_thread();
