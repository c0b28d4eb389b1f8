// /rest/system/cdr/X and /rest/domain/D/cdr/X: call records by position,
// newest first, for administrators.
//
// X "count" answers the number of records as a bare number; X "a-b" skips
// the a newest records and lists up to position b (0-10 the ten newest,
// 10-20 the next ten; a record without a Call-ID takes its place but is
// not printed).  The system's view covers every row of "cdr", also calls
// kept out of lists; a domain's view only its own listed calls, with the
// last digits of the parties masked when the domain asks for it
// ("lastdigits", the system setting last_digits).  A domain's
// "?id=ROW" answers the whole document of one of its records, 404 for any
// other row.
//
// Main thread, under ctrl_run_mutex.
#pragma once

#include <cstdint>

#include "core/str.h"

struct http_request;

void rest_system_cdr(http_request& connection, const str& method, const str& body, const str& position);
void rest_domain_cdr(http_request& connection, int32_t domain, const str& method, const str& body,
                     const str& position, const str& query);
