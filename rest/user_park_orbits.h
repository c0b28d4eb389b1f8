// /rest/user/{address}/orbits: the park orbits of the user's domain that
// the user may watch (a "blf" or "pickup" right, or membership), each with
// the calls parked on it: the caller-ID, From and To of the parked call,
// its age in whole seconds and the user who parked it, once per live leg.
// No paging.  GET only; any other method is logged ("REST: Unsupported
// call for park orbits") and answered 404.
//
// Control half, under ctrl_run_mutex.
#pragma once

#include <cstdint>

#include "core/str.h"

struct http_request;

void rest_user_orbits(http_request& connection, int32_t account, const str& method, const str& body);
