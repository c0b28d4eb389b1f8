// /rest/domain/D/recs, /rest/system/recs, /rest/acd/X/recs and
// /rest/user/U/recs: the call recordings ("recs" rows) that administrators,
// users and agent-group managers list, count, play, annotate and delete.
//
// The scope's account (a user, an agent group) acts with its rights: an
// extension without "playrec" sees its own recordings, with "playrec" on
// accounts also theirs, with a general "playrec" the whole domain's; an
// agent group sees its own.  GET without "page", "size" or "id" counts,
// with them lists a page (newest first, at most 500), with "id" plays the
// first id (ranges of linear recordings as the web server's audio ranges,
// else the whole file; each playback from byte 0 enters the access log).
// POST sets the notes of the ids (the body a JSON string), DELETE deletes
// them (with "manrec"), reporting each deletion.  Outside the system scope
// only rows of the path's domain are played, annotated or deleted, and a
// file is played or deleted only when its name stays inside the working
// directory.
//
// Control half, under ctrl_run_mutex, inside one HTTP request.
#pragma once

#include <cstdint>

#include "core/str.h"

struct http_request;

constexpr int32_t recordings_page_limit = 500;

void rest_recs(http_request& connection, int32_t domain, int32_t account, const str& method, const str& body,
               const str& query);
