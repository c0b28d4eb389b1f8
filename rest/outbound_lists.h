// /rest/acd/{group}/outbound: the numbers an agent group calls out to
// ("outbounds" rows of the group), for the administrators of its domain.
// GET without "page" answers their count; with "page" and "size" a page of
// them, oldest first.  POST takes a JSON array of entries: an element with
// a string "id" of the group's list changes that entry ("number", "name",
// "status", "time", "attempts") or, carrying none of them, deletes it; an
// element with only a "number" adds it in the domain's global form unless
// the list holds it already.  Elements of other groups and malformed ones
// are passed over; the answer is "true".
//
// Control half, under ctrl_run_mutex (as the dialler), inside one HTTP
// request.
#pragma once

#include <cstdint>

#include "core/str.h"

struct http_request;

void rest_acd_outbound(http_request& connection, int32_t group, const str& method, const str& body, const str& query);
