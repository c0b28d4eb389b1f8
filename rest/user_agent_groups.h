// /rest/user/{address}/acd: the enabled agent groups of the account's
// domain that count the account among their agents (on the main list or in
// a pool with a condition), in id order, each with its name-addr, its
// caller number (the first plain entry of its caller-ID list, in global
// form), its id, whether the account is logged in there, and whether it is
// the group whose caller ID the account uses for outbound calls
// ("acdani").  For the account and its administrators.  GET only; any
// other method is logged ("REST: Unsupported call") and answered 404.
//
// Control half, under ctrl_run_mutex.
#pragma once

#include <cstdint>

#include "core/str.h"

struct http_request;

void rest_user_acd(http_request& connection, int32_t account, const str& method, const str& body);
