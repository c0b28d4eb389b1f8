// /rest/system/moh and /rest/domain/D/moh: the music-on-hold sources (rows
// of "mohs": a sound file or another kind of source, its volume and start
// position, and the action of each key a held caller presses).
//
// GET lists the sources as one object after "maxsize" (the largest request
// the web server takes): the system every row, a domain its own rows and
// those of the whole system.  POST creates a source (no "id") or changes
// one, writing the members given as strings; only the system scope writes
// "domain", and a domain changes only its own rows.  DELETE removes a row
// of the scope and has the server half delete the file of a "file" source.
// POST answers the id asked for, DELETE the id removed or 0.
//
// Main thread, under ctrl_run_mutex, inside one HTTP request.
#pragma once

#include <cstdint>

#include "core/str.h"

struct http_request;

void rest_system_moh(http_request& connection, const str& method, const str& body, const str& query);
void rest_domain_moh(http_request& connection, int32_t domain, const str& method, const str& body, const str& query);

// The file of a source: its "file" column, under "audio_moh/" for a source
// of type "file" whose name has no folder.
str moh_source_file(int32_t row);
