// Byte ranges of sound files: a request with "Range: bytes=first-last" is
// answered "206 Partial Content" with one slice, so that the audio players
// of browsers and apps start at once and seek.  Only the slice is read from
// disk (one seek and one read); an open range ("bytes=first-") gets at most
// `open_range_bytes`.
//
// A stored sound file is sliced as its whole download sends it (the 16-bit
// linear WAV of wav_reader.h, µ-law decoded), so that a player that seeks
// gets the bytes of the file it started, and Content-Range names the size
// of that download.  A range from byte 0 is served only for the WAV kinds
// the system plays (8000 Hz: linear mono or stereo, µ-law mono); for
// anything else (GSM, whose blocks decode only in order, too), and for a
// request without a usable range, nothing is sent and the caller answers
// with the whole download.  A range that starts past the end is answered
// 416 "Range Not Satisfiable" with "Content-Range: bytes */size".
// Numbers beyond 31 bits, a unit other than "bytes" written in lower case
// and a value without '-' are no usable range; a last byte before the
// first is logged ("Illegal range ...") and not served either.  Suffix
// ranges and range lists are read by the same rule ("bytes=-500" is bytes
// 0 to 500, a list its first range), and Content-Range names what was sent.
//
// Main thread, under ctrl_run_mutex, inside one HTTP request.
#pragma once

#include <cstdint>

#include "core/str.h"

struct http_request;

constexpr int32_t open_range_bytes = 122880;

// A slice of the download of the stored sound file; true when the request
// was answered.
bool send_audio_range(http_request& connection, const str& file);

// For a resource that serves ranges of files without the WAV test (the
// call recordings): the request's range, false when it has none usable
// (with the "Illegal range" line only when `log_illegal`) ...
struct byte_range {
    int32_t start = 0;
    int32_t length = 0;  // bytes asked for
};
bool requested_range(const http_request& connection, byte_range& range, bool log_illegal);
// ... and its answer from the file on disk (206, or 416 when it starts
// past the end); false, with nothing sent, when the file cannot be read or
// lies outside the working directory.
bool send_file_slice(http_request& connection, const str& file, const byte_range& range);
// A slice of content the caller holds, with its Last-Modified text (no
// such line when empty); true when the request was answered.
bool send_file_range(http_request& connection, const str& content, const str& last_modified);
