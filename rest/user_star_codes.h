// /rest/user/{address}/starcodes: the star codes of the account's domain
// as one object, each code's setting name with the code as stored in the
// domain's row (an empty text when none is stored), always the same 62
// members in the same order.  GET only; any other method is logged ("REST:
// Unsupported call for star codes") and answered 404.
//
// Control half, under ctrl_run_mutex.
#pragma once

#include <cstdint>

#include "core/str.h"

struct http_request;

void rest_user_starcodes(http_request& connection, int32_t account, const str& method);
