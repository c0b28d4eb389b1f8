// /rest/attendant/X/wave/N, /rest/acd/X/wave/N, /rest/ivrnode/X/wave,
// /rest/page/X/wave, /rest/system/wave/{moh|audio}/ID and
// /rest/domain/D/wave/{moh|audio}/ID: the sound files of call objects
// (attendant and agent-group prompts, the announcement of IVR nodes and
// paging groups) and of music-on-hold sources and audio-file entries.
//
// GET serves the file (a byte range when asked, else the whole WAV); POST
// or PUT take the raw body as the new file: a WAV of one channel at 8000 Hz
// is stored (the server half drops its cached copy) and an empty body
// deletes the file, both answered "true"; any other body is refused with
// 400 and {"error":"wav_8000_mono"}, and the stored file and the column
// stay as they were.  A call object's column names its file ("" after an
// empty upload).  A list row
// without a file gets "audio_upload/moh-ID.wav" or
// "audio_upload/audio-ID.wav", written to the row with the first upload.
//
// Prompt numbers: an attendant has its main prompt (N of 0 or below) and
// prompts 1 to 5, an agent group prompts 0 to 9; any other number is
// unsupported (404) and names no file.  A file name from a row is served,
// written or deleted only when it stays inside the working directory
// (`is_safe_file_name`); otherwise GET answers 404 and an upload touches no
// file.
//
// Main thread, under ctrl_run_mutex, inside one HTTP request.
#pragma once

#include <cstdint>

#include "core/str.h"

struct http_request;

void rest_attendant_wave(http_request& connection, int32_t account, const str& number, const str& method,
                         const str& body);
void rest_acd_wave(http_request& connection, int32_t account, const str& number, const str& method, const str& body);
void rest_ivrnode_wave(http_request& connection, int32_t account, const str& method, const str& body);
void rest_page_wave(http_request& connection, int32_t account, const str& method, const str& body);
void rest_system_wave(http_request& connection, const str& method, const str& list, const str& row,
                      const str& body);
void rest_domain_wave(http_request& connection, int32_t domain, const str& method, const str& list, const str& row,
                      const str& body);

// Serves the sound file: a requested byte range, else the whole WAV file;
// false, with nothing sent, when the name leaves the working directory or
// the file is no readable WAV file.
bool send_wave_file(http_request& connection, const str& file);
// Stores an accepted WAV body under the name (else deletes the file) for
// the domain, when the name stays inside the working directory.
void store_wave_file(int32_t domain, const str& file, const str& body);
