// /rest/user/{address}/check-sync and /rest/domain/{domain}/check-sync:
// the desk phones of an account, of one of its registrations ("id"), or
// of every enabled extension of a domain fetch their configuration again,
// or restart with "reboot=true" (any other value resynchronises).  A
// registration id is honoured only for a registration the account holds,
// so that a user cannot restart another account's phone.  Both answer
// "true"; GET only, any other method is logged ("REST: Unsupported call")
// and answered 404.
//
// Control half, under ctrl_run_mutex.
#pragma once

#include <cstdint>

#include "core/str.h"

struct http_request;

void rest_user_check_sync(http_request& connection, int32_t account, const str& method, const str& query);
void rest_domain_check_sync(http_request& connection, int32_t domain, const str& method, const str& query);
