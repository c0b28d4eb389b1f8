// RIFF WAVE data: the headers the system writes, the chunk walks by which it
// reads its own files and files that users upload or speech synthesis
// makes, and the conversions and joins of the control half and the mailbox.
//
// Stored audio is 8000 samples per second in one of four formats (the
// format codes below).  All numbers in WAV data are little-endian; a chunk
// is a four-character identifier, a 32-bit size and that many bytes of
// body, with no pad byte after an odd body.
//
// Bounds: every walk stays inside the data it was given.  A chunk whose
// size runs past the end of the data (or of the RIFF size) gets the bytes
// that are there and ends the walk; a size with bit 31 set ends the walk
// with a log line.  So a walk costs at most one step per 8 bytes of data,
// whatever the sizes claim.
//
// Everything here is pure data handling on `str` values and keeps no state;
// any thread may call it.
#pragma once

#include <cstdint>

#include "core/str.h"

// Format codes of the files the system writes and plays.
enum wav_format_code : int32_t {
    wav_linear_mono = 1,    // 16-bit linear, one channel (44-byte header)
    wav_linear_stereo = 2,  // 16-bit linear, two channels interleaved (44 bytes)
    wav_ulaw_mono = 7,      // G.711 µ-law, one channel (44 bytes)
    wav_gsm_mono = 49,      // GSM 06.10 in 65-byte blocks of two frames (60 bytes)
};
constexpr int32_t wav_gsm_block_bytes = 65;
constexpr int32_t wav_gsm_block_samples = 320;

// The header of `format` completed for `data_size` bytes of audio (RIFF
// size, data size and, for GSM, the sample count); the initial header is
// the one for 0.  Empty for a code that is none of the four.
str wav_header(int32_t format, int32_t data_size);
// Where the data size sits in the header of `format` (40; 56 for GSM).
int32_t wav_header_length(int32_t format);

// Predicates on WAV data: any of the four formats with one channel at
// 8000 Hz; linear one channel; µ-law one channel; linear two channels.  Data
// without a "fmt " chunk passes all of them.
bool is_wav_data(const str& data);
bool is_wav_linear_mono(const str& data);
bool is_wav_ulaw_mono(const str& data);
bool is_wav_linear_stereo(const str& data);
// Whole seconds of audio of data that `is_wav_data` accepts (and that has a
// "fmt " chunk); 0 otherwise.
int32_t wav_duration(const str& data);

// A one-channel 16-bit 8000 Hz WAV coded into a µ-law WAV (an odd byte count
// padded with one zero byte); anything else is returned unchanged.
str wav_to_ulaw(const str& data);
// A one-channel 16-bit WAV of at least 8000 Hz brought to 8000 Hz by
// averaging runs of rate / 8000 samples; empty for anything else.
str wav_to_8000(const str& data);

// The format tag, channel count and "data" body of WAV data (0, 0 and empty
// when it is not RIFF WAVE).
struct wav_parts {
    int32_t tag = 0;
    int32_t channels = 0;
    str payload;
};
wav_parts wav_split(const str& data);

// At most `limit` bytes of 16-bit little-endian samples of WAV data (GSM
// and µ-law decoded, anything else taken as it is); `cut` tells whether the
// audio was longer.
str wav_to_linear(const str& data, int32_t limit, bool& cut);

// Writes to `target` a WAV with the audio of `first` followed by that of
// `second` (the target may be either of them).  False, with a log line and
// nothing written, when the two differ in format or the format has no
// header of ours, or when the write fails.
bool wav_join(const str& target, const str& first, const str& second);

// What playback needs of a file: its format code (0 when the data is not
// RIFF WAVE or has no "fmt " chunk) and where its audio lies.  A channel
// count other than 1 or a rate other than 8000 is logged under `name` and
// played all the same.
struct wav_play_layout {
    int32_t format = 0;
    int32_t data_offset = 0;
    int32_t data_size = 0;
    bool data_seen = false;
};
wav_play_layout wav_layout_for_playback(const str& data, const str& name);
