// /rest/user/{account}/greetings[/{name}]: an extension's recorded name
// ("name"), its five personal greetings ("personal1" to "personal5") and
// its ringback recording ("ringback").  GET with a name plays the WAV file
// (also a byte range of it); GET without one tells which are recorded.
// POST with a name stores a WAV body, or removes the recording for any
// other body; the setting "personal_greetings" lists the numbers of the
// personal greetings that are stored.
//
// Control half, under ctrl_run_mutex, inside one HTTP request.
#pragma once

#include <cstdint>

#include "core/str.h"

struct http_request;

void rest_user_greetings(http_request& connection, int32_t account, const str& method, const str& greeting,
                         const str& body);
