// /rest/domain/D/import: a system administrator brings a recording made
// elsewhere into the domain's recordings.  A POST with Content-Type
// "application/json" ({"type":"recording","date":"YYYYMMDDhhmmss","from",
// "to", optional "account", "callid", "cmc", "notes"}) creates the "recs"
// row and answers its id; a POST of the audio ("?id=<row>", a WAV of linear
// PCM, one channel, 8000 Hz) stores the file under the row's name and sets
// its duration and format.  Refusals answer 406 "Not Acceptable" with a
// plain reason ("Expected date", "Unsupported WAV file", ...).  The file
// name follows the setting `record_location`; a name that would leave the
// working directory is refused ("Unsupported file name").
//
// Control half, under ctrl_run_mutex, inside one HTTP request.
#pragma once

#include <cstdint>

#include "core/str.h"

struct http_request;

void rest_domain_import(http_request& connection, int32_t domain, const str& method, const str& body,
                        const str& query);
