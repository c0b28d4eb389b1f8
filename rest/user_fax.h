// /rest/user/{account}/fax: a user sends a fax of ready page images to a
// number (POST), follows it (GET) and cancels it (DELETE).  The client names
// the fax by the SIP Call-ID of its call; the progress is the fax engine's
// last report, which the fax-sending application keeps in the call
// object's "i8".
//
// A page is the Base64 text of a 1-bit image of 1728 dots a row (216 bytes
// a row, the rows one after the other).  Nothing here limits the page
// count beyond the size of a request body.
//
// Control half, under ctrl_run_mutex, inside one HTTP request.
#pragma once

#include <cstdint>

#include "core/str.h"

struct http_request;

void rest_user_fax(http_request& connection, int32_t account, const str& method, const str& body,
                   const str& query);
// Seconds a fax of these pages may take: their bits at 9600 bit/s, 20 s a
// page and 30 s.
int32_t fax_time_limit(int64_t total_bytes, int32_t pages);
