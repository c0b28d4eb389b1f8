// /rest/user/{account}/adrbook: a user lists and searches the merged
// address book (rest/adrbook_cache.h), reads one entry by id or number,
// lists the categories in use, and creates, changes and deletes entries.
//
// A user reads the domain's shared entries when the preference takes them
// and changes only own entries; the permission "adrbook" reads and changes
// every entry of the domain.  Another user's personal entry is neither
// readable nor writable without it.  Each change drops the cached lists it
// touches: the owner's for a personal entry, the domain's for a shared one.
//
// Control half, under ctrl_run_mutex, inside one HTTP request.
#pragma once

#include <cstdint>

#include "core/str.h"

struct http_request;

void rest_user_adrbook(http_request& connection, int32_t account, const str& method, const str& body,
                       const str& query);
