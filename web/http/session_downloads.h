// The downloads of a logged-in session: voicemail, recordings, greetings,
// music on hold and audio files played in the browser ("audio.wav",
// "message.wav", "playback.wav", "playrec.wav"), a stored certificate in
// DER form ("certificate.cert"), the configuration backup ("pbx.tar", the
// super administrator's only) and a domain's export ("domain.tar", every
// system administrator's); no cache keeps either archive.  Each download's
// row names the lowest tier it serves (web/http/access_tiers.h: the
// certificate and the export system administrators, the backup the super
// administrator, the sounds anyone), and each sound checks that the
// session may hear the object; a refusal, a missing row or a file that does not open answers
// nothing, and the dispatcher goes on with the page handling.  Only files
// inside the working directory are opened, names from rows included.
//
// Main thread, under ctrl_run_mutex, inside the request dispatcher.
#pragma once

#include <cstdint>

#include "core/str.h"

struct http_request;

struct download_services {
    // Answers a request with a "Range" header with a slice of the audio
    // file's whole download ("206 Partial Content"), so that both carry the
    // same bytes; false when it has no usable range.
    bool (*send_audio_range)(http_request& connection, const str& file) = nullptr;
    // Adds the access to the recording's access list.
    void (*log_recording_access)(int32_t recording, const str& login_name, const str& user_agent,
                                 const str& peer) = nullptr;
};
download_services& download_services_to_install();

// Answers a GET of a WAV file: a "Range" request through `send_audio_range`
// when that answers it, else the whole file.  False, with nothing sent, for
// a name that could leave the working directory or a file that is no
// readable WAV file.
bool send_wav_download(http_request& connection, const str& file);

// True when the page was one of the downloads and was answered.
bool session_download(http_request& connection, const str& page);
