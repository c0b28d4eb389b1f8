// /rest/system/audio[/ID] and /rest/domain/D/audio[/ID]: the audio-file
// entries (rows of "audiofiles": a sound file kept for use elsewhere in
// the configuration, its kind and description), for the whole system or
// one domain.  The sound itself goes through the wave resource, which also
// names the entry's file.
//
// GET lists the entries (a domain its own and the system's); POST creates
// an entry, PUT changes one ("type", "string" as the description, and in
// the system scope "domain"); a domain's PUT on an entry it does not own
// creates a new entry of its own.  DELETE removes an entry of the scope and
// has the server half delete its file.  The writes answer a row id (0 for
// a DELETE that found nothing).
//
// Main thread, under ctrl_run_mutex, inside one HTTP request.
#pragma once

#include <cstdint>

#include "core/str.h"

struct http_request;

void rest_system_audio(http_request& connection, const str& method, const str& body, const str& id);
void rest_domain_audio(http_request& connection, int32_t domain, const str& method, const str& body, const str& id);
