// /rest/user/{address}/srvflags: the enabled service flags of the user's
// domain from the user's side, in name order as text, paged by "page" and
// "size", one by "account", or only their count with "size=0".  Each flag
// gives its mode, whether the user may switch it by hand ("change": named
// by its "allow_ext" and not in clock mode) and whether it is on now.
//
// POST ?name=FLAG {"state":"true"} switches the flag's state by hand and
// carries the change out (busy lamps, the paging announcement, the
// do-not-disturb of its classroom extensions).  The answer is true, or
// false with nothing written: no such flag, no right, no string "state",
// the stored state, or clock mode.  Other methods are logged ("REST:
// Unsupported call for service flags") and answered 404.
//
// Control half, under ctrl_run_mutex.
#pragma once

#include <cstdint>

#include "core/str.h"

struct http_request;

void rest_user_srvflags(http_request& connection, int32_t account, const str& method, const str& query,
                        const str& body);
