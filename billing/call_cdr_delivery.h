// Delivery of a finished call's CDR to the call-level targets: web CDR
// servers ("webcdr:" over HTTP, "webcdrs:" over HTTPS) get the call CDR
// document by POST, MongoDB servers ("mongodb:") an insert of it.  The
// system's list "soap_cdr_adr" is served first (credentials
// soap_cdr_username and soap_cdr_password), then the domain's "cdr_adr"
// ("cdr_user", "cdr_pass"); entries are separated by any white space and
// every other scheme is left to the leg CDR targets.
//
// A web CDR server may answer with {"upload":[{"file":..,"url":..},...]}:
// each named file is POSTed to its URL as "audio/wav".  Only recordings of
// that call are sent (the "f" of a "recs" row of the call-ID), and only
// when the path stays inside the working directory (relative, no "..",
// no symbolic link leading out); another name is logged and skipped.  The
// credentials go with an upload only where they went with the CDR: never
// over plain HTTP after an HTTPS CDR target, and never into a log line.
//
// Hazards: control half only, under `ctrl_run_mutex`; the web client's
// completions arrive there too and carry text, never pointers.
#pragma once

#include <cstdint>
#include <vector>

#include "core/str.h"
#include "net/http_message.h"

void deliver_call_cdr(int32_t domain, int32_t row);
void post_web_cdr(int32_t domain, int32_t row, const str& scheme, const str& rest, const str& user,
                  const str& password);

// One upload that a web CDR server asked for.
struct recording_upload {
    str file;
    str url;
};
// The "upload" entries of a server's answer, at most `max_recording_uploads`
// (the rest ignored); an answer that does not parse has none.
constexpr int max_recording_uploads = 64;
std::vector<recording_upload> requested_uploads(const str& answer);

// The completions of the CDR POST and of an upload.
void web_cdr_answer(const str& context, const str& host, const str& path, int32_t status, const str& body,
                    const http_header_list& headers);
void recording_upload_done(const str& context, const str& host, const str& path, int32_t status, const str& body,
                           const http_header_list& headers);
