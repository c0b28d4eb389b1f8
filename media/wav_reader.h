// Streams a stored WAV file to an HTTP client as a 16-bit linear WAV, a
// piece at a time, whatever format the file holds (GSM and µ-law are
// decoded; A-law and unknown formats give a header with no audio).
//
// One reader lives in each HTTP connection.  A piece is at most 8192 bytes
// of audio (plus the 44-byte header in the first), so one connection never
// holds the main loop for long.  The chunk walk at open stays inside the
// file: sizes that claim more than the file holds end the walk, and the
// audio announced is what the file really has.
#pragma once

#include <gsm.h>

#include <cstdint>

#include "core/str.h"

class wav_reader {
public:
    wav_reader() = default;
    ~wav_reader() { reset(); }
    wav_reader(const wav_reader&) = delete;
    wav_reader& operator=(const wav_reader&) = delete;

    // Resets the reader, then opens the file (backslashes read as slashes)
    // and finds its audio; the reader stays closed when the file cannot be
    // opened or is not RIFF WAVE.
    void open(const str& name);
    bool is_open() const { return descriptor_ >= 0; }
    // The Content-Length of the response: header and audio.
    int32_t total_length() const { return output_length_ + 44; }
    // The next piece of the response body; empty when nothing is left.  The
    // reader resets itself once the audio is complete or the file ends early.
    str next_piece();
    // `count` bytes of that body from `offset` (fewer at its end, none
    // beyond it), read with one positioned read that leaves the streaming
    // alone; false when the reader is closed or the file is GSM, whose
    // blocks decode only in order.
    bool read_body(int32_t offset, int32_t count, str& out) const;
    // Closes the file and forgets everything.
    void reset();

    int32_t format() const { return format_; }

private:
    bool read_exact(void* into, int32_t length);

    int descriptor_ = -1;
    str name_;
    int32_t remaining_ = 0;
    int32_t output_length_ = 0;
    int32_t format_ = 0;
    str header_;
    bool header_sent_ = false;
    int64_t data_offset_ = 0;
    gsm gsm_ = nullptr;
    int32_t delivered_ = 0;  // audio bytes handed out so far
};
