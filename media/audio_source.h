// Audio sources: one thing a call port or a conference plays, named by a
// text: a WAV file (through the audio file cache), synthesised speech
// stored as a file ("$s/<language>/<Base64 text>"), a DTMF tone
// ("dtmf:<key>[:<ms>]") or silence ("space<N>", N × 100 ms).
//
// Delivers 16-bit host-order samples at 8 kHz piece by piece; can be
// positioned, paused (speed 0) and played faster or backwards.  A file
// source delivers silence until its bytes have reached the cache, then
// parses them once.  Every open of a file is matched by one close, which
// keeps the cache's usage count right.
//
// Runs in the server half under srv_run_mutex; reads copy only the bytes
// asked for and decode GSM one block at a time.
#pragma once

#include <gsm.h>

#include <cstdint>

#include "core/str.h"
#include "media/tone_generator.h"

constexpr uint32_t audio_format_tone = 254;
constexpr uint32_t audio_format_silence = 255;

class audio_source {
public:
    audio_source();
    ~audio_source();
    audio_source(const audio_source&) = delete;
    audio_source& operator=(const audio_source&) = delete;

    // The next n bytes of samples; n zero bytes while paused, loading or
    // empty; an empty or short string at the end.
    str read(int32_t n);
    // Releases the file (if any) and clears the source.
    void close();
    void seek_ms(int32_t ms);
    int32_t position_ms() const;
    void rewind();
    int32_t length_ms() const;
    void set_speed(int32_t s) { speed = s; }
    // Takes the file's bytes from the cache once they are there.
    void check_wav_format();

    str name;
    str data;
    bool loaded = false;
    int32_t length = 0;
    int32_t data_offset = 0;
    int32_t position = 0;
    int32_t speed = 1;
    uint32_t format = 0;
    str decoded;
    gsm gsm_decoder = nullptr;
    tone_generator tone;
    uint32_t digit = 0;

private:
    void clear();
    void advance(int32_t bytes);
    void restart_gsm();
};

// Closes what the source played and opens `text`; `keep_long` keeps a file
// an hour in the cache (music on hold, cached play files).
void open_audio_source(audio_source& source, const str& text, bool keep_long);
