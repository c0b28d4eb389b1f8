// The e-mail of a finished voicemail message or call recording: speech to
// text when the domain and owner want it, the WAV optionally converted to
// MP3 by the operator's transcoding service, the template
// "email_voicemail.htm" mailed with or without the audio, its SMS sections
// sent to the owner's cell phones, and the owner's `vmail_option` applied.
//
// Every step that crosses an asynchronous boundary (the transcription
// script, the HTTP request) carries only the message id and reads the row
// again, so a message deleted in between is composed from empty columns.
// A transcoding service that fails, times out or answers without a body
// still leads to one e-mail, with the WAV attached.  No service contacts
// an outside host unless the operator set `transcode_url`.
//
// Hazards: control half only, under `ctrl_run_mutex`; the transcoding reply
// and the script's transcript arrive there as units of work of their own.
#pragma once

#include <cstdint>

#include "core/str.h"
#include "net/http_message.h"

struct transcription_services {
    // Hands 16-bit samples of the message to the speech-to-text script, which
    // answers through `transcode_voicemail` with the text.
    void (*js_transcribe)(int32_t message, const str& key, const str& samples, bool cut, const str& language,
                          const str& country_code) = nullptr;
};
transcription_services& transcription_services_to_install();

// Starts the delivery of the message: transcription or straight on.
void send_voicemail_email(int32_t message);
// Stores a non-empty transcript, then converts the audio or composes.
void transcode_voicemail(int32_t message, const str& transcript);
// The transcoding service's answer (the request tag is the message id).
void transcode_callback(const str& context, const str& host, const str& path, int32_t status, const str& body,
                        const http_header_list& headers);
// The e-mail itself, then `vmail_option`.
void compose_voicemail_email(int32_t message);
